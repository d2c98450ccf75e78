// The main window: title bar with the account, four pages, the sync panel
// and the dock status line. It owns the application's state (settings,
// session, ring link, last device information, sync flags) and handles the
// messages the background work and the ring link send it.
#pragma once

#include "cloud/server_api.h"
#include "dock/ring_link.h"
#include "platform/event.h"
#include "platform/udev_monitor.h"
#include "shell/settings.h"
#include "ui/ui_window.h"

#include <QBasicTimer>
#include <QWidget>

#include <atomic>
#include <ctime>
#include <memory>

class QSocketNotifier;

namespace korvi {

class CHtmlDialog;
class CWkeWebkitUI;

enum Page {
    kPageHome = 0,
    kPageHealth = 1,
    kPageCommunity = 2,
    kPageSetting = 3,
    kPageLoginPrompt = 6
};
inline constexpr int kTimerDockCheck = 301;

// The account type shown next to the user name.
QString SocialTypeName(const std::string& socialType);

class CFrameWnd : public QWidget, public CSyncInterface {
    Q_OBJECT
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Builds the layout and runs the initialisation; false when the layout
    // cannot be loaded.
    bool Create();
    MessageTarget& Target() { return pump_; }
    UiForm& Form() { return form_; }

    // Pages and the account panel.
    void ShowPage(bool flag, int page);
    void SwitchPage(int page);
    void UpdateUserPanel(bool loggedIn);
    bool IsLoggedIn() const { return settings.session.IsLoggedIn(); }
    void Logout();
    void ForceLogout();
    void InitialiseRing();

    // Dock monitor: the dock's port as discovery (or the "Dock" setting) has it.
    std::string DiscoverDock() const;
    void UpdateDockStatus(const std::string& port);
    void OnUsbEvent(UsbEvent event);
    void CheckDock();

    // Sync workflow.
    void OnSyncButton();
    void SetSyncRunning(bool running);
    void OnProgress(int64_t done, int64_t total) override;

    // Home dashboard.
    void RequestHomeSummary();
    void ResetHomeCells();
    void ApplyHomeReply(const HomeReply& reply);
    void RefreshCurrentPage();
    // Opens a cell's or the tip's detail address in the web page dialog.
    void OpenCellPage(QWidget* control);
    // Opens an address in the web page dialog, with the login query when it
    // is on the service's own server.
    void OpenWebPage(const std::wstring& address);
    CHtmlDialog* WebPageDialog() const { return webPageDialog_; }

    // "closebtn": the orderly shutdown.
    void OnCloseButton();

    Settings settings;
    RingLink ringLink;
    DeviceInfo deviceInfo;
    int currentPage = -1;
    bool dockPresent = false;
    bool syncRunning = false;
    std::atomic<bool> syncCancel{false};
    bool healthReloadPending = true;
    bool communityReloadPending = true;
    std::time_t healthLoadedAt = 0;
    std::time_t communityLoadedAt = 0;
    std::time_t serverSyncTime = 0;
    // Download tasks of this window wait on it too; nothing sets it.
    std::shared_ptr<Event> abortEvent = std::make_shared<Event>();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void InitMainWindow();
    void Notify(const Notification& n);
    std::intptr_t HandleMessage(UiMessageEvent& m);
    void ApplySkin();
    void ShowHeadImage(const QString& path);
    void QueueParseIfStored(int taskId, const char* file);
    void SetLabel(const QString& name, const QString& text);
    void SetCellTexts(int cell, const QString& title, const QString& description,
                      const QString& value, const QString& unit);
    void ShowWebPage(int page);
    void ClearSessionCookie();

    UiForm form_;
    UiMessagePump pump_;
    QBasicTimer dockTimer_;
    UsbMonitor usbMonitor_;
    QSocketNotifier* usbNotifier_ = nullptr;
    CHtmlDialog* webPageDialog_ = nullptr;
};

} // namespace korvi
