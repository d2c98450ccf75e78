#include "mainwnd/main_window.h"

#include "mainwnd/firmware_dialog.h"
#include "mainwnd/last_sync_line.h"
#include "mainwnd/window_text.h"

#include "cloud/server_api.h"
#include "dock/frame.h"
#include "dock/port_access.h"
#include "dock/ring_link.h"
#include "dock/serial_label.h"
#include "platform/file_owner.h"
#include "platform/ini_file.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/text.h"
#include "shell/user_texts.h"
#include "ui/dialog_frame.h"
#include "ui/history_chart.h"
#include "ui/message_dialog.h"
#include "web/login_dialog.h"
#include "web/web_engine.h"
#include "web/web_page_dialog.h"
#include "web/web_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>

#include <cstdio>

namespace korvi {

namespace {

// By page number.
const char* const kTabs[] = {"TabHome", "TabHealth", "TabCommunity", "TabSetting", "TabHistory"};

} // namespace

MainWindow::MainWindow(TaskQueue& worker)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), worker_(worker),
      session_(settings_, worker), dock_(), sync_(worker),
      home_(form_, worker, [this] { return session_.Generation(); }),
      settingPage_(form_, settings_), history_(form_),
      profile_(settings_, worker, [this] { return session_.Generation(); }),
      head_([this] { return session_.Generation(); }) {
    setObjectName("MainWnd");
    setWindowTitle("korvi");
}

MainWindow::~MainWindow() {
    Shutdown();
    // The dialog's web view reports to this window: it goes first.
    delete webPageDialog_;
}

bool MainWindow::Create() {
    auto builder = [](const QString& className, QWidget* parent) -> QWidget* {
        if (className.compare("wkeWebkit", Qt::CaseInsensitive) == 0) return new WebView(parent);
        if (className == QLatin1String("HistoryChart")) return new HistoryChart(parent);
        return nullptr;
    };
    if (!form_.Load(
            QStringLiteral(":/layouts/Main_dlg.ui"), this,
            [this](const Notification& n) { Notify(n); }, builder))
        return false;
    InitMainWindow();
    return true;
}

void MainWindow::SetLabel(const QString& name, const QString& text) {
    if (auto* label = form_.Find<QLabel>(name)) label->setText(text);
}

void MainWindow::InitMainWindow() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    LoadSettings(settings_);
    ApplySkin();
    // A settings file that cannot be read is said, once the window is up;
    // the window runs on the defaults meanwhile.
    for (const char* name : {"setting.ini", "session.ini"}) {
        const std::string file = DataPath(name), why = IniReadProblem(file);
        if (why.empty()) continue;
        LogLine("cannot read " + file + ": " + why);
        const ForeignOwner foreign = ForeignOwnerOf(file);
        const QString text =
            Wide(foreign.path.empty()
                     ? FormatText(TextId::SettingsUnreadable, {Utf8ToWide(file), Utf8ToWide(why)})
                     : FormatText(TextId::SettingsUnreadableOwned,
                                  {Utf8ToWide(file), Utf8ToWide(why), Utf8ToWide(foreign.path),
                                   Utf8ToWide(foreign.owner)}));
        QMetaObject::invokeMethod(
            this, [this, text] { ShowMessageDialog(this, text, MSG_LONG_OK); },
            Qt::QueuedConnection);
    }

    // The parts report to the controls.
    connect(&dock_, &DockMonitor::statusChanged, this,
            [this](const QString& text) { SetLabel("lbl_Main_Status", text); });
    // Told after the monitor has taken in the answer, with the fix.
    connect(
        &dock_, &DockMonitor::portAccessProblem, this,
        [this](PortAccess access, const QString& port, const QString& holders) {
            const std::wstring text =
                access == PortAccess::Busy && !holders.isEmpty()
                    ? FormatText(TextId::DockPortBusyHelpNamed,
                                 {Utf8ToWide(port.toStdString()), holders.toStdWString()})
                    : PortAccessHelpText(access, port.toStdString());
            ShowMessageDialog(this, Wide(text), MSG_LONG_OK);
        },
        Qt::QueuedConnection);
    connect(&sync_, &SyncController::runningChanged, this, &MainWindow::OnSyncRunning);
    // The end stays in sight after the sync's own line has gone.
    connect(&sync_, &SyncController::finished, this, [this](const SyncResult& result) {
        const auto* status = form_.Find<QLabel>("sync_status");
        ShowSyncEnd(form_.Find<QLabel>("lbl_Last_Sync"), result,
                    status ? status->text() : QString());
    });
    connect(&sync_, &SyncController::finished, this, &MainWindow::OnSyncFinished);
    // The firmware dialog asked for while a cancelled sync wound down opens
    // now (queued: not inside the report's delivery).
    connect(&sync_, &SyncController::jobsEnded, this, &MainWindow::OnSyncJobsEnded,
            Qt::QueuedConnection);
    connect(&dock_, &DockMonitor::deviceInfoChanged, this, &MainWindow::OnDockAnswer);
    connect(&sync_, &SyncController::statusChanged, this,
            [this](const QString& text) { SetLabel("sync_status", text); });
    connect(&sync_, &SyncController::progressChanged, this, [this](int percent) {
        if (auto* bar = form_.Find<QProgressBar>("sync_progress")) bar->setValue(percent);
    });
    connect(&sync_, &SyncController::tokenInvalid, this, &MainWindow::ForceLogout);
    connect(&home_, &HomeDashboard::tokenInvalid, this, &MainWindow::ForceLogout);
    connect(&home_, &HomeDashboard::profileWanted, &profile_, &ProfileSync::SendForService);
    connect(&home_, &HomeDashboard::summaryRecorded, &history_, &HistoryPage::Refresh);
    connect(&home_, &HomeDashboard::historyWritten, &history_, &HistoryPage::SetWriteProblem);
    connect(&session_, &Session::known, this, &MainWindow::OnSessionKnown);
    connect(&session_, &Session::signedInChanged, this, &MainWindow::UpdateUserPanel);
    // The user is told and may unlock it; never signed out without a word.
    connect(&session_, &Session::keyringLocked, this, [this] {
        if (ShowMessageDialog(this, Wide(TextId::KeyringLocked), MSG_OK_CANCEL) == 1)
            session_.Unlock();
        else
            session_.GoOnSignedOut();
    });
    connect(&session_, &Session::tokenNotRemembered, this,
            [this] { ShowMessageDialog(this, Wide(TextId::SignInNotRemembered), MSG_OK); });
    connect(&profile_, &ProfileSync::profileApplied, this, [this] {
        settingPage_.SelectProfileValues();
        SaveSettingsGroup(SettingsGroup::Session, settings_);
        UpdateUserPanel(IsLoggedIn());
    });
    connect(&profile_, &ProfileSync::headImageChanged, this, &MainWindow::FetchHeadImage);
    connect(&profile_, &ProfileSync::uploadConfirmed, this, &MainWindow::RequestHomeSummary);
    connect(&head_, &HeadImage::arrived, this, &MainWindow::ShowHeadImage);
    WireWebView(form_.Find<WebView>("web_browser_health"));
    WireWebView(form_.Find<WebView>("web_browser_commumity"));

    // Not while a modal dialog or a sync owns the ring. The firmware dialog
    // owns it only during an attempt: between attempts the status line
    // follows the ring (a failed update may have left it in its boot loader).
    dock_.mayPoll = [this] {
        QWidget* modal = QApplication::activeModalWidget();
        const auto* firmware = qobject_cast<const FirmwareDialog*>(modal);
        return isEnabled() && (!modal || (firmware && !firmware->Busy())) &&
               !sync_.HasUnfinishedJob();
    };
    // A query in flight when the sync is clicked ends before its first step.
    sync_.waitForRing = [this](std::function<void()> then) {
        dock_.RunOnDock([then = std::move(then)](const std::string&) { return then; });
    };
    dock_.SetConfiguredPort(settings_.dockPath);
    dock_.Start();

    currentPage_ = kPageHome;
    ShowPage(true, kPageHome);
    LogLine("Start App");
    home_.Reset();
    webPageDialog_ = new WebPageDialog(this);
    WireWebView(webPageDialog_->View());
    webPageDialog_->CenterOnOwner();
    webPageDialog_->hide();
    SetLabel("lbl_Version_Status", QStringLiteral("korvi  v0.1"));
    ShowLastSync(form_.Find<QLabel>("lbl_Last_Sync"));
    // The label button is for production lines only ("Zebar" "Show" = 1).
    if (QWidget* label = form_.Find("btn_export")) label->setVisible(settings_.label.showButton);
    UpdateUserPanel(false);

    // Who is signed in may take the Secret Service a moment (or an unlock by
    // the user); the rest of the start follows when it is known.
    session_.Start();
}

void MainWindow::ShowPage(bool flag, int page) {
    switch (page) {
    case kPageHome:
        ShowPage(false, kPageLoginPrompt);
        profile_.UploadIfChanged();
        break;
    case kPageSetting:
        ShowPage(false, kPageLoginPrompt);
        settingPage_.Fill();
        settingPage_.ShowArchiveSize();
        break;
    case kPageHealth:
    case kPageCommunity:
        ShowWebPage(page);
        profile_.UploadIfChanged();
        break;
    case kPageHistory:
        ShowHistoryPage();
        profile_.UploadIfChanged();
        break;
    case kPageLoginPrompt:
        if (QWidget* prompt = form_.Find("VL_LOGIN")) prompt->setVisible(flag);
        break;
    default:
        break;
    }
}

void MainWindow::ShowWebPage(int page) {
    const bool health = page == kPageHealth;
    auto* view = form_.Find<WebView>(health ? "web_browser_health" : "web_browser_commumity");
    bool& reload = health ? healthReloadPending_ : communityReloadPending_;
    std::time_t& loadedAt = health ? healthLoadedAt_ : communityLoadedAt_;
    if (IsLoggedIn()) {
        if (view) view->show();
        // A newer analysis than the page shows: load it again.
        if (loadedAt < home_.ServerSyncTime()) reload = true;
        if (reload && view) {
            reload = false;
            loadedAt = std::time(nullptr);
            const std::string address =
                health ? HealthUrl(settings_.serverBaseUrl, settings_.session)
                       : CommunityUrl(settings_.serverBaseUrl, settings_.session);
            view->SetURL(QString::fromStdString(address));
            LogLine(UrlForLog(address));
        }
        if (view) view->setFocus();
    } else if (view) {
        view->hide();
    }
    UpdateUserPanel(IsLoggedIn());
}

void MainWindow::ShowHistoryPage() {
    ShowHistoryOrPrompt(IsLoggedIn());
    history_.Show();
}

void MainWindow::ShowHistoryOrPrompt(bool signedIn) {
    // Signed out, the page shows nothing of the account before: the prompt
    // to sign in stands where it was.
    ShowPage(!signedIn, kPageLoginPrompt);
    if (QWidget* content = form_.Find("historyContent")) content->setVisible(signedIn);
}

void MainWindow::LeavePage() {
    if (currentPage_ == kPageHistory) history_.Hide();
    if (auto group = GroupOfPage(currentPage_)) {
        if (*group == SettingsGroup::Profile)
            SaveProfileGroup();
        else
            SaveSettingsGroup(*group, settings_);
    }
}

void MainWindow::SwitchPage(int page) {
    LeavePage();
    currentPage_ = page;
    if (page >= 0 && page <= kPageLoginPrompt) ShowPage(true, page);
}

void MainWindow::OnSyncRunning(bool running) {
    if (auto* button = form_.Find<QAbstractButton>("btn_sync"))
        button->setText(Wide(running ? TextId::CancelButton : TextId::SyncButton));
    // The ring is busy with the sync: no firmware update meanwhile.
    if (QWidget* firmware = form_.Find("btn_firmware")) firmware->setEnabled(!running);
    if (QWidget* panel = form_.Find("VL_Sync")) panel->setVisible(running);
    // A finished sync may have added to the archive.
    if (!running && currentPage_ == kPageSetting) settingPage_.ShowArchiveSize();
}

void MainWindow::OnSyncButton() {
    if (sync_.IsRunning()) {
        sync_.Cancel();
        SyncResult cancelled;
        cancelled.cancelled = true;
        ShowSyncEnd(form_.Find<QLabel>("lbl_Last_Sync"), cancelled, {});
        return;
    }
    StartSync(false);
}

void MainWindow::StartSync(bool plugIn) {
    if (auto* bar = form_.Find<QProgressBar>("sync_progress")) bar->setValue(0);
    // Alarms edited on the page shown go to the ring as they are on screen.
    if (currentPage_ == kPageSetting) settingPage_.ReadInto();
    if (settings_.session.authToken.empty()) {
        LogLine("please login");
        // A dock plugged in starts no sync without a session, and says nothing.
        if (!plugIn) ShowMessageDialog(this, Wide(TextId::NotSignedIn), MSG_OK);
        return;
    }
    if (plugIn) LogLine("dock plugged in: sync");
    syncFromPlugIn_ = plugIn;
    firmwareWanted_ = false; // a new sync has the ring: the update waits for another click
    // A sync the user started counts as the sync of the dock that is in.
    plugIn_.SyncStarted(dock_.DockPresent() ? dock_.CurrentPort() : std::string());
    // The sync takes its own copy of the alarms and the session.
    SyncRequest request;
    request.devicePath = dock_.Port();
    request.alarms = settings_.alarms;
    request.session = settings_.session;
    request.serverBaseUrl = settings_.serverBaseUrl;
    request.requestHome = home_.RequestFunction(settings_.serverBaseUrl, settings_.session);
    sync_.Start(std::move(request));
}

void MainWindow::OnSyncFinished() {
    const bool plugIn = syncFromPlugIn_;
    syncFromPlugIn_ = false;
    // The user who looks at the window sees the end there.
    if (!plugIn && isActiveWindow() && !isMinimized()) return;
    auto* status = form_.Find<QLabel>("sync_status");
    notifier_.Notify(QStringLiteral("korvi"), status ? status->text() : QString());
}

void MainWindow::OnDockAnswer() {
    PlugInState state;
    state.port = dock_.DockPresent() ? dock_.CurrentPort() : std::string();
    const DeviceInfo& info = dock_.Info();
    state.ringAnswers = dock_.Access() == PortAccess::Ok && info.ringPresent > 0 &&
                        info.modeTag != kModeBootLoader; // a ring in its boot loader needs a flash
    state.settingOn = settings_.syncOnPlugIn;
    state.signedIn = session_.IsKnown() && !settings_.session.authToken.empty();
    state.sessionKnown = session_.IsKnown();
    state.syncRunning = sync_.IsRunning() || sync_.HasUnfinishedJob();
    state.modalOpen = QApplication::activeModalWidget() != nullptr || !isEnabled();
    if (plugIn_.Decide(state)) StartSync(true);
}

void MainWindow::RequestHomeSummary() {
    if (IsLoggedIn()) home_.Request(settings_.serverBaseUrl, settings_.session);
}

void MainWindow::RefreshCurrentPage() {
    if (currentPage_ == kPageHome) {
        home_.Request(settings_.serverBaseUrl, settings_.session);
    } else if (currentPage_ == kPageHistory) {
        history_.Refresh();
    } else if ((currentPage_ == kPageHealth || currentPage_ == kPageCommunity) && IsLoggedIn()) {
        const bool health = currentPage_ == kPageHealth;
        if (auto* view =
                form_.Find<WebView>(health ? "web_browser_health" : "web_browser_commumity")) {
            (health ? healthLoadedAt_ : communityLoadedAt_) = std::time(nullptr);
            view->Reload();
        }
    }
}

void MainWindow::OnCloseButton() {
    std::remove(DataPath("user.dat").c_str());
    std::remove(DataPath("suser.dat").c_str());
    Shutdown();
}

void MainWindow::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    dock_.Stop();
    // Whatever waits on the worker gives up: a running sync stops (telling
    // the ring), downloads and the sign-out stop waiting for the service.
    sync_.Cancel();
    home_.Abort();
    profile_.Abort();
    session_.Abort();
    head_.Stop();
    worker_.Stop();
    LeavePage();
}

void MainWindow::Notify(const Notification& n) {
    if (history_.OnNotify(n)) return;
    if (n.type == QLatin1String("click")) {
        if (n.sender == QLatin1String("closebtn")) {
            OnCloseButton();
            close();
        } else if (n.sender == QLatin1String("minbtn")) {
            showMinimized();
        } else if (n.sender == QLatin1String("btn_login") ||
                   n.sender == QLatin1String("btn_login2")) {
            Login();
        } else if (n.sender == QLatin1String("btn_sync")) {
            OnSyncButton();
        } else if (n.sender == QLatin1String("btn_refresh")) {
            RefreshCurrentPage();
        } else if (n.sender == QLatin1String("btn_logout")) {
            Logout();
        } else if (n.sender == QLatin1String("btn_factory")) {
            InitialiseRing();
        } else if (n.sender == QLatin1String("btn_export")) {
            ExportSerialLabel();
        } else if (n.sender == QLatin1String("btn_firmware")) {
            UpdateFirmware();
        } else if (n.sender == QLatin1String("cb_archive_keep")) {
            if (settingPage_.ReadArchiveSwitch())
                SaveSettingsGroup(SettingsGroup::Archive, settings_);
        } else if (n.sender == QLatin1String("cb_sync_on_plug_in")) {
            if (settingPage_.ReadPlugInSwitch()) SaveSettingsGroup(SettingsGroup::Sync, settings_);
        } else if (n.sender == QLatin1String("HL_Tips") ||
                   (n.sender.startsWith(QLatin1String("cell")) && n.sender.size() == 5)) {
            OpenWebPage(HomeDashboard::AddressOf(n.control));
        } else {
            settingPage_.OnClick(n.sender); // an alarm's switch or weekday
        }
    } else if (n.type == QLatin1String("itemselect")) {
        if (n.sender == QLatin1String("cb_language")) {
            if (settingPage_.ReadLanguageChoice())
                SaveSettingsGroup(SettingsGroup::Language, settings_);
            return;
        }
        settingPage_.OnUserPick(n.sender);
    } else if (n.type == QLatin1String("selectchanged")) {
        for (int page = 0; page < static_cast<int>(std::size(kTabs)); ++page) {
            if (n.sender != QLatin1String(kTabs[page])) continue;
            auto* tabs = form_.Find<QStackedWidget>("LeftTab");
            if (!tabs) return;
            tabs->setCurrentIndex(page);
            SwitchPage(page);
        }
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Every way of closing (the window manager, the desktop session ending,
    // "closebtn") ends the same way before the window goes.
    Shutdown();
    QWidget::closeEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        IsCaptionPoint(this, form_, event->position().toPoint()) && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::focusInEvent(QFocusEvent* event) {
    // On the web pages, keyboard input belongs to the page.
    const char* name = currentPage_ == kPageHealth      ? "web_browser_health"
                       : currentPage_ == kPageCommunity ? "web_browser_commumity"
                                                        : nullptr;
    if (QWidget* view = name ? form_.Find(name) : nullptr; view && view->isVisible())
        view->setFocus();
    QWidget::focusInEvent(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on the title area does not maximise the window.
    event->accept();
}

} // namespace korvi
