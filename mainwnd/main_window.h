// The main window: title bar with the account, five pages, the sync panel
// and the dock status line. It owns the settings and the parts that do the
// work, each with its own state: the dock monitor, the sync controller, the
// home dashboard and the session. The window itself lays out, switches pages
// and wires the parts to the controls.
#pragma once

#include "mainwnd/desktop_notifier.h"
#include "mainwnd/dock_monitor.h"
#include "mainwnd/head_image.h"
#include "mainwnd/history_page.h"
#include "mainwnd/home_dashboard.h"
#include "mainwnd/pages.h"
#include "mainwnd/plug_in_sync.h"
#include "mainwnd/profile_sync.h"
#include "mainwnd/session.h"
#include "mainwnd/setting_page.h"
#include "mainwnd/sync_controller.h"
#include "shell/settings.h"
#include "shell/task_queue.h"
#include "ui/ui_window.h"

#include <QWidget>

#include <ctime>
#include <memory>

namespace korvi {

class WebPageDialog;
class WebView;

// The account type shown next to the user name.
QString SocialTypeName(const std::string& socialType);

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // worker: the background worker the service's replies, their reading
    // and the sync run on. The head image and the firmware dialog's
    // downloads have threads of their own: they wait on other hosts, or long.
    explicit MainWindow(TaskQueue& worker);
    // Shuts down first if that has not happened yet.
    ~MainWindow() override;

    // Builds the layout and runs the initialisation; false when the layout
    // cannot be loaded.
    bool Create();
    // The orderly end, for every way the window closes: a running sync is
    // cancelled (the ring is told to stop, the upload stops waiting), the
    // worker is stopped, the settings of the page shown are saved. Only then
    // may the window's state go. Runs once.
    void Shutdown();

    UiForm& Form() { return form_; }
    Settings& AppSettings() { return settings_; }
    int CurrentPage() const { return currentPage_; }
    bool IsLoggedIn() const { return session_.IsSignedIn(); }
    DockMonitor& Dock() { return dock_; }
    SyncController& Sync() { return sync_; }
    HomeDashboard& Home() { return home_; }
    Session& AccountSession() { return session_; }
    SettingPage& Editors() { return settingPage_; }
    HistoryPage& History() { return history_; }
    ProfileSync& Profile() { return profile_; }
    WebPageDialog* WebPages() const { return webPageDialog_; }
    DesktopNotifier& Notifier() { return notifier_; }

    // Takes over what the login dialog got (public for tests): the session,
    // the profile values the reply holds, the head image; then the pages,
    // the profile and the home summary follow. ok: the reply gave a session;
    // replied: a reply came at all (a failed one is shown to the user).
    void HandleLoginResult(bool ok, bool replied, const LoginInfo& info);

    // An address korvi itself opens (a home cell, a tip) in the web page
    // dialog: one on the service gets the sign-in query; one without a
    // scheme and host is the service's; anything but a web address is
    // refused (and logged).
    void OpenWebPage(const QString& address);
    // An address a page asked to open: as it stands, never with the sign-in
    // query (the page's own service writes it into its links).
    void OpenAskedPage(const QString& address);
    // The service refused the token.
    void ForceLogout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void InitMainWindow();
    void OnSessionKnown(bool signedIn);
    void Notify(const Notification& n);
    void ApplySkin();
    void WireWebView(WebView* view);

    // Pages and the account panel.
    void ShowPage(bool flag, int page);
    void SwitchPage(int page);
    void LeavePage();
    void ShowWebPage(int page);
    void ShowHistoryPage();
    void ShowHistoryOrPrompt(bool signedIn);
    void UpdateUserPanel(bool loggedIn);
    void ShowHeadImage(const QString& path);
    void FetchHeadImage();
    void SaveProfileGroup();
    void SetLabel(const QString& name, const QString& text);

    // What the buttons do.
    void Login();
    void OnSyncButton();
    // Starts a sync as a click does; plugIn: the dock's arrival started it.
    void StartSync(bool plugIn);
    void OnSyncRunning(bool running);
    void OnSyncFinished();
    // Each answer of the dock monitor: a dock just plugged in may start a sync.
    void OnDockAnswer();
    void RequestHomeSummary();
    void RefreshCurrentPage();
    void Logout();
    void InitialiseRing();
    void ExportSerialLabel();
    void UpdateFirmware();
    void OnSyncJobsEnded();
    void OnCloseButton();

    TaskQueue& worker_;
    Settings settings_;
    UiForm form_;
    Session session_;
    DockMonitor dock_;
    SyncController sync_;
    HomeDashboard home_;
    SettingPage settingPage_;
    HistoryPage history_;
    ProfileSync profile_;
    PlugInSyncPolicy plugIn_;
    DesktopNotifier notifier_;
    bool syncFromPlugIn_ = false; // the running sync was started by a dock plugged in
    bool firmwareWanted_ = false; // "btn_firmware" clicked while a cancelled sync wound down
    HeadImage head_; // on a thread of its own: a silent picture host holds nothing else
    WebPageDialog* webPageDialog_ = nullptr;

    int currentPage_ = -1;
    bool healthReloadPending_ = true;
    bool communityReloadPending_ = true;
    std::time_t healthLoadedAt_ = 0;
    std::time_t communityLoadedAt_ = 0;
    bool shutDown_ = false;
};

} // namespace korvi
