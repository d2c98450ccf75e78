/*
 * Turns home replies into the texts of five cells and a tip, and passes fetched summaries on to
 * the history. Request and ShowStored both end in the handler made by ShowIfCurrent, which drops a
 * reply once the session's generation has moved on. A fetched reply that succeeded is first kept
 * as a pending file, then renamed to home.dat, then recorded on worker_, whose outcome returns
 * through inbox_ as signals. Apply runs last, since its own signals may end the session.
 */
#include "mainwnd/home_dashboard.h"

#include "mainwnd/window_text.h"

#include "shell/calendar.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/user_texts.h"
#include "sync/history_keeper.h"
#include "sync/pending_replies.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace korvi {

namespace {

struct CellTitle {
    TextId title;
    TextId description;
};
// Indexed by cell number less one: cell 1 is steps, cell 5 is mood.
const CellTitle kCells[] = {
    {TextId::CellStepsTitle, TextId::CellStepsDescription},
    {TextId::CellWaterTitle, TextId::CellWaterDescription},
    {TextId::CellHeartTitle, TextId::CellHeartDescription},
    {TextId::CellSleepTitle, TextId::CellSleepDescription},
    {TextId::CellMoodTitle, TextId::CellMoodDescription},
};

// "YYYY-MM-DD hh:mm:ss" as local time; 0 when it does not read.
std::time_t ParseSyncTime(const std::string& text) {
    std::tm t{};
    if (!ReadLocalTime(text, t)) return 0;
    // mktime gives -1 for a time it cannot represent; that becomes 0, which Apply takes as no
    // time.
    std::time_t seconds = std::mktime(&t);
    return seconds == static_cast<std::time_t>(-1) ? 0 : seconds;
}

// A path that cannot be examined for whatever reason counts as absent.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// replies_ is built from abort_, so abort_ has to stay declared before it in the class.
HomeDashboard::HomeDashboard(UiForm& form, TaskQueue& worker,
                             std::function<int()> sessionGeneration, QObject* parent)
    : QObject(parent), form_(form), worker_(worker), inbox_(this),
      generation_(std::move(sessionGeneration)), replies_(this, worker, abort_) {}

// The generation is taken when the handler is made, not when the reply comes: asked for in
// generation 4 and answered in 5, a reply is dropped. Call it at the moment of asking.
ReplyHandler HomeDashboard::ShowIfCurrent(bool fetched, const LoginSession& session) {
    return [this, fetched, session, generation = generation_()](const HomeReply* reply,
                                                                const std::string& file) {
        // Asked for by an earlier session (before a sign-out or another
        // sign-in): another account's summary, or its token refused.
        if (!reply || generation != generation_()) return;
        // Kept for the next start before it is shown: showing it may end the session.
        if (fetched && reply->success) {
            // Kept for the history first (a second name of the file): a
            // window closed or killed before the worker writes it loses nothing.
            const std::string folder = DataPath();
            // Taken from the session that asked, so the summary is filed under the account it
            // belongs to.
            const HistoryAccount account = AccountOf(session);
            std::string why;
            // Must come before the rename, after which file no longer names anything. A failure is
            // only logged, and the summary is still shown.
            if (KeepPendingReply(folder, account, file, &why) == KeepResult::Failed)
                LogFile::GetInstance().LogA("history: %s", why.c_str());
            // Replaces the home.dat of an earlier reply in one step.
            std::rename(file.c_str(), DataPath("home.dat").c_str());
            // Into the history of the account that asked, off this thread.
            worker_.AddFunction([folder, account, inbox = inbox_, this] {
                SummaryHistory history;
                HistoryWrite written;
                OpenHistory(history, folder, account, &written);
                const QString problem =
                    written.Failed() ? Wide(SummaryNotRecordedText(written)) : QString();
                // Back to this object's thread, where the signals are emitted and the page may be
                // touched.
                inbox.Post([this, recorded = written.recorded > 0, problem] {
                    if (recorded) emit summaryRecorded();
                    // Emitted after a success too, with an empty text, so that an earlier problem
                    // leaves the History page.
                    emit historyWritten(problem);
                });
            });
        }
        Apply(*reply);
    };
}

HomeDashboard::~HomeDashboard() {
    // The event is shared with replies_, so setting it reaches downloads still waiting.
    abort_->Set();
}

void HomeDashboard::SetLabel(const QString& name, const QString& text) {
    if (auto* label = form_.Find<QLabel>(name)) label->setText(text);
}

// Builds the control names from the number: cell 3 fills cell3_title, cell3_description,
// cell3_value and cell3_unit.
void HomeDashboard::SetCellTexts(int n, const QString& title, const QString& description,
                                 const QString& value, const QString& unit) {
    const QString cell = QStringLiteral("cell%1").arg(n);
    SetLabel(cell + "_title", title);
    SetLabel(cell + "_description", description);
    SetLabel(cell + "_value", value);
    SetLabel(cell + "_unit", unit); // cell 5 has none: skipped
}

void HomeDashboard::Reset() {
    if (QWidget* tips = form_.Find("VL_Tips")) tips->hide();
    const QString values[] = {"0", "0", "0", "0", Wide(TextId::CellMoodValue)};
    const QString units[] = {Wide(TextId::CellStepsUnit), "%", "bpm", Wide(TextId::CellSleepUnit),
                             ""};
    for (int n = 1; n <= 5; ++n)
        SetCellTexts(n, Wide(kCells[n - 1].title), Wide(kCells[n - 1].description), values[n - 1],
                     units[n - 1]);
    if (auto* progress = form_.Find<QProgressBar>("cell1_progress")) progress->setValue(0);
}

void HomeDashboard::Apply(const HomeReply& reply) {
    // Hidden first, so a reply without a tip does not leave the last one standing.
    if (QWidget* tips = form_.Find("VL_Tips")) tips->hide();
    for (const HomeItem& item : reply.items) {
        if (item.kind == kItemRow) {
            // There are controls for cells 1 to 5 only; a row of another type is skipped.
            if (item.type < 1 || item.type > 5) continue;
            SetCellTexts(item.type, QString::fromStdString(item.title),
                         QString::fromStdString(item.description),
                         QString::fromStdString(item.value), QString::fromStdString(item.unit));
            // Only cell 1 has a bar. The service's number is held to 0 to 100, so 130 shows as
            // full.
            if (item.type == 1)
                if (auto* progress = form_.Find<QProgressBar>("cell1_progress"))
                    progress->setValue(std::clamp(item.iconState, 0, 100));
            // Stored on the control itself, where AddressOf finds it when the cell is clicked.
            if (QWidget* control = form_.Find(QStringLiteral("cell%1").arg(item.type)))
                control->setProperty("userData", QString::fromStdString(item.url));
        } else if (item.kind == kItemSyncTime) {
            // A time that does not read keeps the one known.
            if (std::time_t time = ParseSyncTime(item.value)) serverSyncTime_ = time;
        } else if (item.kind == kItemTip) {
            SetLabel("tips_title", QString::fromStdString(item.value));
            if (QWidget* tips = form_.Find("VL_Tips")) tips->show();
            if (QWidget* tip = form_.Find("HL_Tips"))
                tip->setProperty("userData", QString::fromStdString(item.url));
        }
    }
    // After the loop, so no later item overwrites what a handler of these signals does to the
    // page.
    if (reply.errorCode == 1030) emit profileWanted();
    if (reply.errorCode == 1025) emit tokenInvalid();
}

void HomeDashboard::Request(const std::string& serverBaseUrl, const LoginSession& session) {
    RequestFunction(serverBaseUrl, session)();
}

// The address and the handler are made now, on the caller's thread. A sign-out between this call
// and the function's run therefore still outdates the reply.
std::function<void()> HomeDashboard::RequestFunction(const std::string& serverBaseUrl,
                                                     const LoginSession& session) {
    return [replies = replies_, url = HomeUrl(serverBaseUrl, session),
            done = ShowIfCurrent(true, session)] { replies.Fetch(TASK_HOME, url, "home", done); };
}

void HomeDashboard::ShowStored() {
    const std::string path = DataPath("home.dat");
    // Not marked as fetched, so the stored file is neither renamed nor recorded again.
    if (FileExists(path)) replies_.Read(TASK_HOME, path, ShowIfCurrent(false));
}

// Gives an empty text for a null control or one that no reply has given an address.
QString HomeDashboard::AddressOf(const QObject* control) {
    return control ? control->property("userData").toString() : QString();
}

} // namespace korvi
