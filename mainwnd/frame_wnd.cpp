/*
 * Runs the main window: it loads the layout, applies settings and skin, switches between pages,
 * and handles login state and ring initialisation. Create must come first, since the other methods
 * find their widgets by name in form_. User actions arrive in Notify, while results of downloads,
 * parsing and syncs come back as messages through pump_ and event into HandleMessage. A stored
 * download is usually queued for parsing, and the parsed reply then updates the window. Page
 * display depends on currentPage and settings.session, so both must be up to date before a page is
 * shown.
 */
#include "mainwnd/frame_wnd.h"

#include "cloud/async_http.h"
#include "cloud/http_tasks.h"
#include "dock/port_numbers.h"
#include "mainwnd/sync_task.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/paths.h"
#include "shell/task_queue.h"
#include "shell/text.h"
#include "ui/dialog_frame.h"
#include "ui/image_cache.h"
#include "ui/message_dialog.h"
#include "web/html_dialog.h"
#include "web/web_engine.h"
#include "web/web_view.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QWindow>

#include <cstdio>

namespace korvi {

namespace {

// The position in this array is the page number and also the index in the LeftTab stack. Notify
// relies on both, so the order must change together with the kPage values and the layout.
const char* const kTabs[] = {"TabHome", "TabHealth", "TabCommunity", "TabSetting"};

const wchar_t kInitWarning[] =
    L"如果戒指长时间未使用，建议先进行初始化。\r\n\r\n正常使用没有问题，请不要随意初始化戒指。";

QString Wide(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// The text goes in as an argument to a fixed "%s" format, so a percent sign inside it is printed
// and not read as a format directive.
void LogLine(const std::string& text) {
    CSTLogFile::GetInstance().LogA("%s", text.c_str());
}

} // namespace

// Matches are exact and case-sensitive. An empty type, as left by a logout, gives the same text as
// an unknown one.
QString SocialTypeName(const std::string& socialType) {
    if (socialType == "weixin") return QStringLiteral("微信");
    if (socialType == "qq") return QStringLiteral("QQ");
    if (socialType == "weibo") return QStringLiteral("微博");
    if (socialType == "mobile") return QStringLiteral("手机");
    return QStringLiteral("未知");
}

// The window has no system frame, so closing, minimising and dragging are done in Notify and
// mousePressEvent. No widget exists until Create has loaded the layout.
CFrameWnd::CFrameWnd()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      pump_(this, [this](UiMessageEvent& m) { return HandleMessage(m); }) {
    setObjectName("MainWnd");
    setWindowTitle("korvi");
}

// Members are destroyed after this body has run, so pump_, whose address the dialog was given,
// still exists while the dialog is deleted.
CFrameWnd::~CFrameWnd() {
    // The dialog's web view reports to this window: it goes first.
    delete webPageDialog_;
}

// Returns false when the layout cannot be loaded. InitMainWindow is then skipped, because it needs
// the widgets of form_.
bool CFrameWnd::Create() {
    // The builder supplies the web views; they report to this window.
    auto builder = [this](const QString& className, QWidget* parent) -> QWidget* {
        if (className.compare("wkeWebkit", Qt::CaseInsensitive) == 0)
            return new CWkeWebkitUI(&pump_, parent);
        return nullptr;
    };
    if (!form_.Load(
            QStringLiteral(":/layouts/Main_dlg.ui"), this,
            [this](const Notification& n) { Notify(n); }, builder))
        return false;
    InitMainWindow();
    return true;
}

// A name that the layout lacks, or that belongs to another kind of widget, is ignored without an
// error.
void CFrameWnd::SetLabel(const QString& name, const QString& text) {
    if (auto* label = form_.Find<QLabel>(name)) label->setText(text);
}

void CFrameWnd::InitMainWindow() {
    // Both centres are points, so their difference is the new top left corner. With 1920x1040
    // available at the origin and an 800x600 window, (959,519) minus (399,299) gives (560,220).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Settings come first: the server address, the skin, the login test and the head image address
    // below are all read from them.
    LoadSettings(settings);
    SetServerBaseUrl(settings.serverBaseUrl);
    ApplySkin();

    const std::string port = DiscoverDock();
    if (!port.empty()) dockPresent = true;
    UpdateDockStatus(port);

    // For a logged-in user a stored picture is preferred to a download. A queued download shows
    // its picture later, when WM_TASK_DOWNLOADED arrives. Without a login home.dat is deleted, so
    // the QueueParseIfStored call further down finds nothing of an earlier user.
    if (IsLoggedIn()) {
        const std::string head = DataPath("head.png");
        if (QFile::exists(QString::fromStdString(head)))
            ShowHeadImage(QString::fromStdString(head));
        else if (!settings.session.headUrl.empty())
            QueueHttpDownload(TASK_HEAD_IMAGE, CONTENT_IMAGE, &pump_, settings.session.headUrl,
                              head, abortEvent);
    } else {
        std::remove(DataPath("home.dat").c_str());
    }
    UpdateUserPanel(IsLoggedIn());

    MainHttpClient().OpenSession(SignalCompletion);
    MainHttpClient().SetConnectTimeout(kConnectTimeoutMs);

    // Hot-plug events of USB devices come through the event loop.
    if (usbMonitor_.Open()) {
        // The handler has to read from the monitor, because the notifier keeps firing for as long
        // as the descriptor has unread data. If the monitor cannot be opened, the one-second timer
        // still calls CheckDock.
        usbNotifier_ = new QSocketNotifier(usbMonitor_.Fd(), QSocketNotifier::Read, this);
        connect(usbNotifier_, &QSocketNotifier::activated, this,
                [this] { OnUsbEvent(usbMonitor_.Read()); });
    }
    ringLink.port.progress = this;
    dockTimer_.start(1000, this);

    if (settings.profile.changed != L"1") pump_.Post(WM_REQUEST_USER_PROFILE, 0, 0);
    // Saved before currentPage changes, since the group to save is chosen by the page being left.
    // SwitchPage and Notify keep the same order.
    SaveSettingsGroup(currentPage, settings);
    currentPage = kPageHome;
    ShowPage(true, kPageHome);
    LogLine("Start App");
    ResetHomeCells();
    // Stored home data can fill the cells while the fresh request, posted a few lines below, has
    // yet to be handled by the event loop.
    QueueParseIfStored(TASK_HOME, "home.dat");
    // Created hidden and reused: OpenWebPage loads each address into this one dialog, and does
    // nothing while it is missing.
    webPageDialog_ = new CHtmlDialog(this, &pump_);
    webPageDialog_->CenterOnOwner();
    webPageDialog_->hide();
    pump_.Post(WM_REQUEST_HOME, 0, 0);
    SetLabel("lbl_Version_Status", QStringLiteral("korvi  v0.1"));
}

void CFrameWnd::ApplySkin() {
    const SkinSettings& skin = settings.skin;
    const bool colourSkin = skin.skinKind == 0;
    // Kinds other than 0, 1 and 2 leave the background's style sheet alone, but the grey chosen
    // below is still published as the skinColour property.
    const bool imageSkin = skin.skinKind == 1 || skin.skinKind == 2;
    // The layout's own colour unless the skin names one.
    const QColor colour = colourSkin  ? QColor::fromRgba(skin.skinColour)
                          : imageSkin ? QColor::fromRgba(0xFF01ECFD)
                                      : QColor::fromRgba(0xFFE9E9E9);
    QString imageFile;
    if (imageSkin) {
        // An image text: "file='path' ..." or a bare path of an image file.
        const QString text = Wide(skin.skinImage);
        const int at = text.indexOf(QLatin1String("file='"));
        // Six is the length of "file='". For "file='a.png' x", at is 0 and the closing quote is at
        // 11, so 11 - 0 - 6 takes the five characters a.png.
        imageFile = at >= 0 ? text.mid(at + 6, text.indexOf('\'', at + 6) - at - 6) : text;
        // A missing image leaves just the colour: the path is cleared, so no border-image rule is
        // written and dialogs read an empty skinImage.
        if (!QFile::exists(imageFile)) imageFile.clear();
    }
    if (QWidget* background = form_.Find("background")) {
        if (colourSkin || imageSkin) {
            QString style = QStringLiteral("\n#background { background: %1; }")
                                .arg(colour.name(QColor::HexArgb));
            if (!imageFile.isEmpty())
                style +=
                    QStringLiteral("\n#background { border-image: url(\"%1\"); }").arg(imageFile);
            // Appended after the existing rules, because of two rules with equal selectors the
            // later one wins.
            background->setStyleSheet(background->styleSheet() + style);
        }
        // What dialogs copy of the skin.
        background->setProperty("skinColour", colour);
        background->setProperty("skinImage", imageFile);
        background->setProperty("listTransparency", skin.listTransparency);
    }
    // List transparency: the lists' white shows through with 255 - value.
    const int alpha = std::clamp(255 - skin.listTransparency, 0, 255);
    for (const char* name : {"LeftTabListBk", "LeftTabBk"})
        if (QWidget* list = form_.Find(name))
            list->setStyleSheet(QStringLiteral("#%1 { background: rgba(255, 255, 255, %2); }")
                                    .arg(name)
                                    .arg(alpha));
    // Opacity runs the other way from transparency: 0 gives 1.0, fully opaque, and 51 gives 204 /
    // 255, which is 0.8.
    setWindowOpacity((255 - skin.windowTransparency) / 255.0);
}

// An empty or unreadable path yields a null pixmap and so the default picture. Both logout methods
// pass an empty string to get it.
void CFrameWnd::ShowHeadImage(const QString& path) {
    if (auto* head = form_.Find<QLabel>("head_image")) {
        QPixmap image(path); // read fresh: no cached copy of an older file
        head->setPixmap(image.isNull() ? QPixmap(QStringLiteral(":/images/UI/head_default.svg"))
                                       : image);
    }
}

void CFrameWnd::QueueParseIfStored(int taskId, const char* file) {
    const std::string path = DataPath(file);
    if (QFile::exists(QString::fromStdString(path))) QueueFileParse(taskId, &pump_, path);
}

// The flag matters for the login prompt alone. Home and settings hide that prompt; the web pages
// leave it to UpdateUserPanel, which calls back here with kPageLoginPrompt, a case that only sets
// visibility and so ends the recursion.
void CFrameWnd::ShowPage(bool flag, int page) {
    switch (page) {
    case kPageHome:
        ShowPage(false, kPageLoginPrompt);
        break;
    case kPageHealth:
    case kPageCommunity:
        ShowWebPage(page);
        break;
    case kPageSetting:
        ShowPage(false, kPageLoginPrompt);
        break;
    case kPageLoginPrompt:
        if (QWidget* prompt = form_.Find("VL_LOGIN")) prompt->setVisible(flag);
        break;
    default:
        break;
    }
}

// Shows one of the two web pages and loads it only when needed. The references bind to that page's
// own reload flag and load time, so each page is tracked separately.
void CFrameWnd::ShowWebPage(int page) {
    const bool health = page == kPageHealth;
    auto* view = form_.Find<CWkeWebkitUI>(health ? "web_browser_health" : "web_browser_commumity");
    bool& reload = health ? healthReloadPending : communityReloadPending;
    std::time_t& loadedAt = health ? healthLoadedAt : communityLoadedAt;
    if (IsLoggedIn()) {
        if (view) view->show();
        // A newer analysis than the page shows: load it again.
        if (loadedAt < serverSyncTime) reload = true;
        // Without a view the flag stays set, so the load remains pending. Once loaded, returning
        // to the tab keeps the page as it is: loaded at 100 with a sync at 150 it reloads, but
        // loaded at 200 it does not.
        if (reload && view) {
            reload = false;
            loadedAt = std::time(nullptr);
            const std::string address =
                health ? HealthUrl(settings.serverBaseUrl, settings.session)
                       : CommunityUrl(settings.serverBaseUrl, settings.session);
            view->SetURL(QString::fromStdString(address));
            // The address is built from the session, so the log gets the UrlForLog form and not
            // the address itself.
            CSTLogFile::GetInstance().LogA("%s", UrlForLog(address).c_str());
        }
        if (view) view->setFocus();
    } else if (view) {
        view->hide();
    }
    // Also shows or hides the login prompt, but just when currentPage is a web page. Callers
    // therefore set currentPage before showing the page.
    UpdateUserPanel(IsLoggedIn());
}

void CFrameWnd::ClearSessionCookie() {
    ClearEngineCookies();
}

void CFrameWnd::OpenWebPage(const std::wstring& address) {
    if (address.empty() || !webPageDialog_) return;
    const std::string url =
        WithAuthQueryOnServer(WideToUtf8(address), settings.serverBaseUrl, settings.session);
    webPageDialog_->LoadUrl(QString::fromStdString(url));
    webPageDialog_->show();
    webPageDialog_->activateWindow();
}

void CFrameWnd::OpenCellPage(QWidget* control) {
    const QString address = control ? control->property("userData").toString() : QString();
    if (!address.isEmpty()) OpenWebPage(address.toStdWString());
}

// A page number out of range is still stored in currentPage, but nothing is shown for it.
void CFrameWnd::SwitchPage(int page) {
    SaveSettingsGroup(currentPage, settings);
    currentPage = page;
    if (page >= 0 && page <= kPageLoginPrompt) ShowPage(true, page);
}

void CFrameWnd::UpdateUserPanel(bool loggedIn) {
    if (QWidget* login = form_.Find("btn_login")) login->setVisible(!loggedIn);
    if (QWidget* info = form_.Find("User_Info")) info->setVisible(loggedIn);
    if (QWidget* logout = form_.Find("btn_logout")) logout->setVisible(loggedIn);
    SetLabel("UserNameLabel", loggedIn ? Wide(settings.session.userName) : QString());
    SetLabel("UserTypeLabel", loggedIn ? SocialTypeName(settings.session.socialType) : QString());
    if (currentPage == kPageHealth || currentPage == kPageCommunity)
        ShowPage(!loggedIn, kPageLoginPrompt);
}

// Logs out at the user's request, telling the server as well. The call blocks this thread while it
// waits for the reply, and the local logout goes on whether or not the request succeeds.
void CFrameWnd::Logout() {
    SaveSettingsGroup(kGroupProfile, settings);
    // Makes both web pages load again at the next login, so that they do not keep showing the
    // previous user's content.
    healthReloadPending = communityReloadPending = true;
    std::remove(DataPath("head.png").c_str());
    std::remove(DataPath("home.dat").c_str());
    ShowHeadImage(QString());
    ResetHomeCells();
    ClearSessionCookie();

    AsyncWinHttp& client = MainHttpClient();
    client.OpenSession(SignalCompletion);
    // Must run before the session fields are cleared, since the logout address is built from them.
    if (client.SendGet(Utf8ToWide(LogoutUrl(settings.serverBaseUrl, settings.session))))
        WaitForRequest(client, 30000);
    CSTLogFile::GetInstance().LogA("login out response:%s", client.body.value_or("").c_str());

    settings.session.authToken.clear();
    settings.session.socialType.clear();
    settings.session.socialId.clear();
    settings.session.userName.clear();
    settings.profile.changed = L"0";
    UpdateUserPanel(false);
    std::remove(DataPath("session.ini").c_str());
    SaveSettingsGroup(kGroupSession, settings);
}

// Runs when WM_TOKEN_INVALID arrives. Unlike Logout it sends no request and leaves home.dat and
// the home cells in place.
void CFrameWnd::ForceLogout() {
    if (webPageDialog_) webPageDialog_->hide();
    std::remove(DataPath("head.png").c_str());
    ShowHeadImage(QString());
    ClearSessionCookie();
    settings.session.authToken.clear();
    settings.session.socialType.clear();
    settings.session.socialId.clear();
    settings.session.userName.clear();
    // Shows the current page again now that the session fields are empty, so that a web page
    // follows the new login state.
    SwitchPage(currentPage);
    SaveSettingsGroup(kGroupSession, settings);
    UpdateUserPanel(false);
}

void CFrameWnd::InitialiseRing() {
    const QString warning = QString::fromWCharArray(kInitWarning);
    // Clearing the lowest bit treats versions in pairs: 17 becomes 16 and is refused, while 18 is
    // the first accepted. The version alone decides; ringPresent just selects which reason is
    // shown.
    if ((deviceInfo.version & ~1) <= 16) {
        const QString reason = deviceInfo.ringPresent > 0
                                   ? QStringLiteral("\r\n\r\n*您的戒指固件版本太低，请先升级固件")
                                   : QStringLiteral("\r\n\r\n*您的戒指未放入充电座");
        ShowMessageDialog(this, warning + reason, MSG_CONTINUE_DISABLED);
        return;
    }
    if (ShowMessageDialog(this, warning, MSG_CONTINUE) != kClosedByCloseButton) return;
    RingLink link; // the window's own link may be in use by a sync
    link.EnterInitMode();
    ShowMessageDialog(
        this,
        QStringLiteral("戒指已进入初始化模式：\r\n1)将戒指从底座摘下，戒指LED灯和红灯常亮\r\n"
                       "2)等待戒指LED灯和红灯熄灭（此过程可能持续10-20分钟）\r\n"
                       "3)戒指完成初始化，重新充电后使用"),
        MSG_LONG_OK);
}

void CFrameWnd::OnCloseButton() {
    std::remove(DataPath("user.dat").c_str());
    std::remove(DataPath("suser.dat").c_str());
    // A running sync is cancelled and the ring told to stop before the task queue is stopped. A
    // separate link is used because the sync may hold the window's own.
    if (syncRunning) {
        syncCancel = true;
        RingLink link;
        link.StopTransfer();
    }
    TaskQueue::Instance().Stop();
}

void CFrameWnd::Notify(const Notification& n) {
    if (n.type == QLatin1String("click")) {
        if (n.sender == QLatin1String("closebtn")) {
            OnCloseButton();
            close();
        } else if (n.sender == QLatin1String("minbtn")) {
            showMinimized();
        } else if (n.sender == QLatin1String("btn_sync")) {
            OnSyncButton();
        } else if (n.sender == QLatin1String("btn_refresh")) {
            RefreshCurrentPage();
        } else if (n.sender == QLatin1String("btn_logout")) {
            Logout();
        } else if (n.sender == QLatin1String("btn_factory")) {
            InitialiseRing();
        } else if (n.sender == QLatin1String("HL_Tips") ||
                   (n.sender.startsWith(QLatin1String("cell")) && n.sender.size() == 5)) {
            OpenCellPage(qobject_cast<QWidget*>(n.control));
        }
    } else if (n.type == QLatin1String("selectchanged")) {
        for (int page = 0; page < 4; ++page) {
            if (n.sender != QLatin1String(kTabs[page])) continue;
            auto* tabs = form_.Find<QStackedWidget>("LeftTab");
            if (!tabs) return;
            tabs->setCurrentIndex(page);
            SaveSettingsGroup(currentPage, settings);
            currentPage = page;
            ShowPage(true, page);
        }
    }
}

// Messages carry text in two ways. The _TEXT kinds pass a bare pointer in wParam, which must still
// be valid when the message is handled here; the _STRING kinds carry an owned payload.
std::intptr_t CFrameWnd::HandleMessage(UiMessageEvent& m) {
    // Takes the payload out of the message, so it is meant to be called once per message.
    auto text = [&m]() -> QString {
        if (auto owned = TakePayload<std::wstring>(m)) return Wide(owned->value);
        return QString();
    };
    switch (m.id) {
    case WM_SYNC_STATUS_TEXT:
        SetLabel("sync_status",
                 QString::fromWCharArray(reinterpret_cast<const wchar_t*>(m.wParam)));
        break;
    case WM_SYNC_STATUS_STRING:
        if (m.payload) SetLabel("sync_status", text());
        break;
    case WM_SYNC_PROGRESS:
        if (auto* bar = form_.Find<QProgressBar>("sync_progress")) {
            // Until the file header has come the total is 0: an empty bar.
            const auto total = static_cast<uint32_t>(m.lParam);
            // The product needs 64 bits: 50,000,000 * 100 is 5,000,000,000, more than 32 bits
            // hold. Of a total of 200,000,000 that gives 25 percent.
            bar->setValue(
                total ? static_cast<int>(static_cast<uint64_t>(static_cast<uint32_t>(m.wParam)) *
                                         100 / total)
                      : 0);
        }
        break;
    case WM_LOG_TEXT:
        LogLine(WideToUtf8(reinterpret_cast<const wchar_t*>(m.wParam)));
        break;
    case WM_LOG_STRING:
        if (m.payload) LogLine(text().toStdString());
        break;
    case WM_SYNC_FINISHED:
        SetSyncRunning(false);
        break;
    case WM_TASK_DOWNLOADED:
        // Any other result ends the chain here, so a failed download changes neither the picture
        // nor the parsed data.
        if (m.lParam != kDownloadStored) break;
        if (m.wParam == TASK_HEAD_IMAGE)
            ShowHeadImage(QString::fromStdString(DataPath("head.png")));
        else if (m.wParam == TASK_HOME)
            QueueParseIfStored(TASK_HOME, "home.dat");
        else if (m.wParam == TASK_USER_PROFILE)
            QueueParseIfStored(TASK_USER_PROFILE, "user.dat");
        else if (m.wParam == TASK_SAVE_PROFILE)
            QueueParseIfStored(TASK_SAVE_PROFILE, "suser.dat");
        break;
    case WM_TASK_PARSED:
        if (auto reply = TakePayload<HomeReply>(m)) {
            if (m.wParam == TASK_HOME)
                ApplyHomeReply(reply->value);
            else if (m.wParam == TASK_SAVE_PROFILE && reply->value.success)
                pump_.Post(WM_REQUEST_HOME, 0, 0);
        }
        break;
    case WM_TOKEN_INVALID:
        ForceLogout();
        break;
    case WM_OPEN_WEB_PAGE:
        if (m.wParam) OpenWebPage(reinterpret_cast<const wchar_t*>(m.wParam));
        break;
    case WM_REQUEST_HOME:
        RequestHomeSummary();
        break;
    default:
        break;
    }
    return 0;
}

// Events the pump recognises end here, and the rest get the normal widget handling.
bool CFrameWnd::event(QEvent* event) {
    if (pump_.Deliver(event)) return true;
    return QWidget::event(event);
}

void CFrameWnd::closeEvent(QCloseEvent* event) {
    dockTimer_.stop();
    SaveSettingsGroup(currentPage, settings);
    QWidget::closeEvent(event);
}

void CFrameWnd::timerEvent(QTimerEvent* event) {
    if (event->timerId() == dockTimer_.timerId())
        CheckDock();
    else
        QWidget::timerEvent(event);
}

void CFrameWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        IsCaptionPoint(this, form_, event->position().toPoint()) && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CFrameWnd::focusInEvent(QFocusEvent* event) {
    // On the web pages, keyboard input belongs to the page.
    const char* name = currentPage == kPageHealth      ? "web_browser_health"
                       : currentPage == kPageCommunity ? "web_browser_commumity"
                                                       : nullptr;
    // A view hidden because nobody is logged in does not take the focus.
    if (QWidget* view = name ? form_.Find(name) : nullptr; view && view->isVisible())
        view->setFocus();
    QWidget::focusInEvent(event);
}

void CFrameWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on the title area does not maximise the window.
    event->accept();
}

} // namespace korvi
