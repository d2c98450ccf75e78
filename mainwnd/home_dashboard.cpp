// The home page: five cells of the analysed summary and a tip line, filled
// from the service's home reply.
#include "cloud/http_tasks.h"
#include "mainwnd/frame_wnd.h"
#include "shell/messages.h"
#include "shell/paths.h"
#include "web/web_view.h"

#include <QLabel>
#include <QProgressBar>

#include <cstdio>

namespace korvi {

namespace {

struct CellDefaults {
    const char* title;
    const char* description;
    const char* value;
    const char* unit;
};
const CellDefaults kCells[] = {
    {"步数", "记录每天运动量", "0", "步"},  {"水份", "24小时水份趋势", "0", "%"},
    {"心率", "记下你心动瞬间", "0", "bpm"}, {"睡眠", "记录你所有美梦", "0", "小时"},
    {"情绪", "记下情绪波动", "暂无", ""},
};

// "YYYY-MM-DD hh:mm:ss" as local time; 0 when it does not read.
std::time_t ParseSyncTime(const std::string& text) {
    std::tm t{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
        return 0;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = 0;
    std::time_t seconds = std::mktime(&t);
    return seconds == static_cast<std::time_t>(-1) ? 0 : seconds;
}

} // namespace

void CFrameWnd::RequestHomeSummary() {
    if (!IsLoggedIn()) return;
    QueueHttpDownload(TASK_HOME, CONTENT_JSON, &Target(),
                      HomeUrl(settings.serverBaseUrl, settings.session), DataPath("home.dat"),
                      abortEvent);
}

void CFrameWnd::SetCellTexts(int n, const QString& title, const QString& description,
                             const QString& value, const QString& unit) {
    const QString cell = QStringLiteral("cell%1").arg(n);
    SetLabel(cell + "_title", title);
    SetLabel(cell + "_description", description);
    SetLabel(cell + "_value", value);
    SetLabel(cell + "_unit", unit); // cell 5 has none: skipped
}

void CFrameWnd::ResetHomeCells() {
    if (QWidget* tips = form_.Find("VL_Tips")) tips->hide();
    for (int n = 1; n <= 5; ++n) {
        const CellDefaults& d = kCells[n - 1];
        SetCellTexts(n, QString::fromUtf8(d.title), QString::fromUtf8(d.description),
                     QString::fromUtf8(d.value), QString::fromUtf8(d.unit));
    }
    if (auto* progress = form_.Find<QProgressBar>("cell1_progress")) progress->setValue(0);
}

void CFrameWnd::ApplyHomeReply(const HomeReply& reply) {
    if (QWidget* tips = form_.Find("VL_Tips")) tips->hide();
    for (const HomeItem& item : reply.items) {
        if (item.kind == kItemRow) {
            if (item.type < 1 || item.type > 5) continue;
            SetCellTexts(item.type, QString::fromStdString(item.title),
                         QString::fromStdString(item.description),
                         QString::fromStdString(item.value), QString::fromStdString(item.unit));
            if (item.type == 1)
                if (auto* progress = form_.Find<QProgressBar>("cell1_progress"))
                    progress->setValue(std::clamp(item.iconState, 0, 100));
            if (QWidget* control = form_.Find(QStringLiteral("cell%1").arg(item.type)))
                control->setProperty("userData", QString::fromStdString(item.url));
        } else if (item.kind == kItemSyncTime) {
            serverSyncTime = ParseSyncTime(item.value);
        } else if (item.kind == kItemTip) {
            SetLabel("tips_title", QString::fromStdString(item.value));
            if (QWidget* tips = form_.Find("VL_Tips")) tips->show();
            if (QWidget* tip = form_.Find("HL_Tips"))
                tip->setProperty("userData", QString::fromStdString(item.url));
        }
    }
    if (reply.errorCode == 1030) settings.profile.changed = L"1";
    if (reply.errorCode == 1025) Target().Send(WM_TOKEN_INVALID, 0, 0);
}

void CFrameWnd::RefreshCurrentPage() {
    if (currentPage == kPageHome) {
        QueueHttpDownload(TASK_HOME, CONTENT_JSON, &Target(),
                          HomeUrl(settings.serverBaseUrl, settings.session), DataPath("home.dat"),
                          abortEvent);
    } else if ((currentPage == kPageHealth || currentPage == kPageCommunity) && IsLoggedIn()) {
        const bool health = currentPage == kPageHealth;
        if (auto* view = Form().Find<CWkeWebkitUI>(health ? "web_browser_health"
                                                          : "web_browser_commumity")) {
            (health ? healthLoadedAt : communityLoadedAt) = std::time(nullptr);
            view->Reload();
        }
    }
}

} // namespace korvi
