#include "mainwnd/main_window.h"

#include "mainwnd/firmware_dialog.h"

#include "cloud/server_api.h"
#include "dock/frame.h"
#include "dock/port_access.h"
#include "dock/ring_link.h"
#include "dock/serial_label.h"
#include "platform/ini_file.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/text.h"
#include "shell/user_texts.h"
#include "ui/dialog_frame.h"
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

const char* const kTabs[] = {"TabHome", "TabHealth", "TabCommunity", "TabSetting"};

QString Wide(const std::wstring& text) {
    return QString::fromStdWString(text);
}

QString Wide(TextId id) {
    return Wide(Text(id));
}

void LogLine(const std::string& text) {
    LogFile::GetInstance().LogA("%s", text.c_str());
}

} // namespace

QString SocialTypeName(const std::string& socialType) {
    if (socialType == "weixin") return Wide(TextId::AccountWeixin);
    if (socialType == "qq") return Wide(TextId::AccountQq);
    if (socialType == "weibo") return Wide(TextId::AccountWeibo);
    if (socialType == "mobile") return Wide(TextId::AccountMobile);
    return Wide(TextId::AccountUnknown);
}

MainWindow::MainWindow(TaskQueue& worker)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), worker_(worker),
      session_(settings_, worker), dock_(), sync_(worker),
      home_(form_, worker, [this] { return session_.Generation(); }),
      settingPage_(form_, settings_),
      profile_(settings_, worker, [this] { return session_.Generation(); }),
      reports_(DownloadReports::For(this)) {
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

void MainWindow::WireWebView(WebView* view) {
    if (!view) return;
    view->onOpenPage = [this](const QString& address) { OpenWebPage(address); };
    view->SetMarkerOrigin(QUrl(QString::fromStdString(settings_.serverBaseUrl)));
    view->onInvalidToken = [this] { ForceLogout(); };
}

void MainWindow::InitMainWindow() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    LoadSettings(settings_);
    ApplySkin();

    // The parts report to the controls.
    connect(&dock_, &DockMonitor::statusChanged, this,
            [this](const QString& text) { SetLabel("lbl_Main_Status", text); });
    // Told after the monitor has taken in the answer, with the fix.
    connect(
        &dock_, &DockMonitor::portAccessProblem, this,
        [this](PortAccess access, const QString& port) {
            ShowMessageDialog(this, Wide(PortAccessHelpText(access, port.toStdString())),
                              MSG_LONG_OK);
        },
        Qt::QueuedConnection);
    connect(&sync_, &SyncController::runningChanged, this, &MainWindow::OnSyncRunning);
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
    connect(&session_, &Session::known, this, &MainWindow::OnSessionKnown);
    connect(&session_, &Session::signedInChanged, this, &MainWindow::UpdateUserPanel);
    connect(&session_, &Session::tokenNotRemembered, this,
            [this] { ShowMessageDialog(this, Wide(TextId::SignInNotRemembered), MSG_OK); });
    connect(&profile_, &ProfileSync::profileApplied, this, [this] {
        settingPage_.SelectProfileValues();
        SaveSettingsGroup(SettingsGroup::Session, settings_);
        UpdateUserPanel(IsLoggedIn());
    });
    connect(&profile_, &ProfileSync::headImageChanged, this, &MainWindow::FetchHeadImage);
    connect(&profile_, &ProfileSync::uploadConfirmed, this, &MainWindow::RequestHomeSummary);
    reports_->downloaded = [this](int taskId, int result) {
        if (taskId == TASK_HEAD_IMAGE && result == kDownloadStored)
            ShowHeadImage(QString::fromStdString(DataPath("head.png")));
    };
    WireWebView(form_.Find<WebView>("web_browser_health"));
    WireWebView(form_.Find<WebView>("web_browser_commumity"));

    // Not while a modal dialog (the firmware dialog) or a sync owns the ring.
    dock_.mayPoll = [this] {
        return isEnabled() && !QApplication::activeModalWidget() && !sync_.HasUnfinishedJob();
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
    // The label button is for production lines only ("Zebar" "Show" = 1).
    if (QWidget* label = form_.Find("btn_export")) label->setVisible(settings_.label.showButton);
    UpdateUserPanel(false);

    // Who is signed in may take the Secret Service a moment (or an unlock by
    // the user); the rest of the start follows when it is known.
    session_.Start();
}

void MainWindow::FetchHeadImage() {
    const std::string head = DataPath("head.png");
    std::remove(head.c_str());
    ShowHeadImage(QString());
    if (!settings_.session.headUrl.empty())
        QueueHttpDownload(worker_, TASK_HEAD_IMAGE, CONTENT_IMAGE, reports_,
                          settings_.session.headUrl, head, abort_);
}

void MainWindow::SaveProfileGroup() {
    settingPage_.ReadInto();
    SaveSettingsGroup(SettingsGroup::Profile, settings_);
}

void MainWindow::OnSessionKnown(bool signedIn) {
    if (signedIn) {
        const std::string head = DataPath("head.png");
        if (QFile::exists(QString::fromStdString(head)))
            ShowHeadImage(QString::fromStdString(head));
        else
            FetchHeadImage();
        // Local edits waiting to be sent win over the service's copy; they go
        // out now when a page that sends them is shown.
        if (settings_.profile.changed != L"1")
            profile_.Request();
        else if (currentPage_ != kPageSetting)
            profile_.UploadIfChanged();
    } else {
        // A summary of nobody is shown to nobody.
        std::remove(DataPath("home.dat").c_str());
    }
    UpdateUserPanel(signedIn);
    if (currentPage_ == kPageHealth || currentPage_ == kPageCommunity) ShowPage(true, currentPage_);
    home_.ShowStored(); // the last summary, before the service answers
    RequestHomeSummary();
}

void MainWindow::ApplySkin() {
    const SkinSettings& skin = settings_.skin;
    const bool colourSkin = skin.skinKind == 0;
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
        imageFile = at >= 0 ? text.mid(at + 6, text.indexOf('\'', at + 6) - at - 6) : text;
        if (!QFile::exists(imageFile)) imageFile.clear();
    }
    if (QWidget* background = form_.Find("background")) {
        if (colourSkin || imageSkin) {
            QString style = QStringLiteral("\n#background { background: %1; }")
                                .arg(colour.name(QColor::HexArgb));
            if (!imageFile.isEmpty())
                style +=
                    QStringLiteral("\n#background { border-image: url(\"%1\"); }").arg(imageFile);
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
    setWindowOpacity((255 - skin.windowTransparency) / 255.0);
}

void MainWindow::ShowHeadImage(const QString& path) {
    if (auto* head = form_.Find<QLabel>("head_image")) {
        QPixmap image(path); // read fresh: no cached copy of an older file
        head->setPixmap(image.isNull() ? QPixmap(QStringLiteral(":/images/UI/head_default.svg"))
                                       : image);
    }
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

void MainWindow::OpenWebPage(const QString& address) {
    if (address.isEmpty() || !webPageDialog_) return;
    const std::string url =
        WithAuthQueryOnServer(address.toStdString(), settings_.serverBaseUrl, settings_.session);
    webPageDialog_->LoadUrl(QString::fromStdString(url));
    webPageDialog_->show();
    webPageDialog_->activateWindow();
}

void MainWindow::LeavePage() {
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

void MainWindow::UpdateUserPanel(bool loggedIn) {
    if (QWidget* login = form_.Find("btn_login")) login->setVisible(!loggedIn);
    if (QWidget* info = form_.Find("User_Info")) info->setVisible(loggedIn);
    if (QWidget* logout = form_.Find("btn_logout")) logout->setVisible(loggedIn);
    SetLabel("UserNameLabel", loggedIn ? Wide(settings_.session.userName) : QString());
    SetLabel("UserTypeLabel", loggedIn ? SocialTypeName(settings_.session.socialType) : QString());
    if (currentPage_ == kPageHealth || currentPage_ == kPageCommunity)
        ShowPage(!loggedIn, kPageLoginPrompt);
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
    } else if ((currentPage_ == kPageHealth || currentPage_ == kPageCommunity) && IsLoggedIn()) {
        const bool health = currentPage_ == kPageHealth;
        if (auto* view =
                form_.Find<WebView>(health ? "web_browser_health" : "web_browser_commumity")) {
            (health ? healthLoadedAt_ : communityLoadedAt_) = std::time(nullptr);
            view->Reload();
        }
    }
}

void MainWindow::Login() {
    LoginDialog dialog(this, settings_.serverBaseUrl);
    dialog.RunModal();
    HandleLoginResult(dialog.LoginOk(), dialog.ReplyReceived(), dialog.Info());
}

void MainWindow::HandleLoginResult(bool ok, bool replied, const LoginInfo& info) {
    if (!ok) {
        LogLine("login failed");
        // A reply that signs nobody in is told; a dialog closed by the user is not.
        if (replied) ShowMessageDialog(this, Wide(TextId::LoginFailed), MSG_OK);
        UpdateUserPanel(IsLoggedIn());
        return;
    }
    session_.SignIn(info);
    settings_.profile.changed = L"0";
    FetchHeadImage();
    profile_.TakeLoginValues(info);
    // The editors show the new profile before the page saves them.
    settingPage_.SelectProfileValues();
    SwitchPage(currentPage_);
    LogFile::GetInstance().LogA("login success socialType:%s,socialId:%s,name:%s",
                                info.socialType.c_str(), info.socialId.c_str(),
                                WideToUtf8(info.userName).c_str());
    profile_.Request();
    RequestHomeSummary();
    UpdateUserPanel(true);
}

void MainWindow::Logout() {
    SaveProfileGroup();
    profile_.UploadIfChanged(); // the edits go out with the session they belong to
    // A sync of the account that signs out stops; the sign-out request
    // waits behind it on the worker.
    if (sync_.IsRunning()) sync_.Cancel();
    healthReloadPending_ = communityReloadPending_ = true;
    if (webPageDialog_) webPageDialog_->Clear(); // the account's page goes with it
    std::remove(DataPath("head.png").c_str());
    std::remove(DataPath("home.dat").c_str());
    ShowHeadImage(QString());
    home_.Reset();
    ClearEngineCookies();
    session_.Logout();
}

void MainWindow::ForceLogout() {
    if (webPageDialog_) webPageDialog_->Clear();
    std::remove(DataPath("head.png").c_str());
    // A stored refusal would sign the next session out at its start; the
    // cells keep what they show.
    std::remove(DataPath("home.dat").c_str());
    ShowHeadImage(QString());
    ClearEngineCookies();
    session_.ForceLogout();
    SwitchPage(currentPage_);
    UpdateUserPanel(false);
}

void MainWindow::InitialiseRing() {
    const QString warning = Wide(TextId::InitWarning);
    const DeviceInfo& info = dock_.Info();
    if ((info.version & ~1) <= 16) {
        const TextId reason =
            info.ringPresent > 0 ? TextId::InitFirmwareTooOld : TextId::InitRingNotDocked;
        ShowMessageDialog(this, warning + Wide(reason), MSG_CONTINUE_DISABLED);
        return;
    }
    if (ShowMessageDialog(this, warning, MSG_CONTINUE) != kClosedByCloseButton) return;
    // The command goes out on the dock monitor's thread; its result is not shown.
    dock_.RunOnDock([this](const std::string& port) -> std::function<void()> {
        RingLink(port).EnterInitMode();
        return [this] { ShowMessageDialog(this, Wide(TextId::InitStarted), MSG_LONG_OK); };
    });
}

void MainWindow::UpdateFirmware() {
    if (sync_.IsRunning()) return;
    // A cancelled sync may still be telling the ring to stop: a flash must
    // not cross that. The dialog opens once it has ended.
    firmwareWanted_ = sync_.HasUnfinishedJob();
    if (firmwareWanted_) {
        LogLine("firmware update waits for the cancelled sync to end");
        return;
    }
    FirmwareDialog dialog(this, worker_, dock_.RingQueue(), settings_.serverBaseUrl, dock_.Port(),
                          dock_.Info(), settings_.firmwareImagePath);
    dialog.RunModal();
    if (dialog.RomPath() != settings_.firmwareImagePath) {
        settings_.firmwareImagePath = dialog.RomPath();
        SaveSettingsGroup(SettingsGroup::Firmware, settings_);
    }
    dock_.Poll(); // the ring may run another firmware now
}

void MainWindow::OnSyncJobsEnded() {
    if (!firmwareWanted_ || shutDown_) return;
    firmwareWanted_ = false;
    // Something else took the window meanwhile (a message, another dialog):
    // the click is not carried over it.
    if (QApplication::activeModalWidget() || !isEnabled()) return;
    UpdateFirmware();
}

void MainWindow::ExportSerialLabel() {
    if (settings_.exportPath.empty()) {
        QFileDialog chooser(this, Wide(TextId::LabelSaveTitle), QString(),
                            Wide(TextId::LabelFileFilter) + QStringLiteral(" (*.txt)"));
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setDefaultSuffix(QStringLiteral("txt"));
        chooser.setFileMode(QFileDialog::AnyFile);
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
        settings_.exportPath = chooser.selectedFiles().first().toStdWString();
        WriteIniValue(L"Setting", L"Mac", settings_.exportPath, DataPath("setting.ini"));
    }
    // The ring and the printer are spoken to off this thread, with a copy of
    // the label settings. The counter is not among what is handed over: the
    // label reads it from setting.ini under the data folder's lock, as
    // korvi-cli may have taken numbers since, and it comes back with the result.
    dock_.RunOnDock([this, label = settings_.label, record = WideToUtf8(settings_.exportPath),
                     stopping = dock_.Stopping()](
                        const std::string& port) mutable -> std::function<void()> {
        bool waited = false;
        LabelWait wait;
        wait.cancel = stopping; // the window closes: no more waiting
        wait.waiting = [this, &waited] {
            waited = true;
            QMetaObject::invokeMethod(
                this, [this] { SetLabel("lbl_Main_Status", Wide(TextId::WaitingForOtherSync)); },
                Qt::QueuedConnection);
        };
        const LabelResult result =
            PrintSerialLabel(port, label, record, label.printer, {}, nullptr, wait);
        return [this, result, waited, counter = label.serialCounter] {
            if (waited) SetLabel("lbl_Main_Status", dock_.StatusText());
            settings_.label.serialCounter = counter;
            if (shutDown_) return; // given up for the close
            // Without a record file or a ring nothing happened, and nothing is said.
            if (result.outcome == LabelOutcome::NoRecordFile ||
                result.outcome == LabelOutcome::NoRing) {
                LogLine("label: " + result.reason);
                return;
            }
            if (!result.reason.empty()) LogLine("label: " + result.reason);
            ShowMessageDialog(this, Wide(LabelResultText(result)), MSG_OK);
        };
    });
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
    abort_->Set();
    worker_.Stop();
    LeavePage();
}

void MainWindow::Notify(const Notification& n) {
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
        }
    } else if (n.type == QLatin1String("itemselect")) {
        if (n.sender == QLatin1String("cb_language")) {
            if (settingPage_.ReadLanguageChoice())
                SaveSettingsGroup(SettingsGroup::Language, settings_);
            return;
        }
        settingPage_.OnUserPick(n.sender);
    } else if (n.type == QLatin1String("selectchanged")) {
        for (int page = 0; page < 4; ++page) {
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
