// The firmware dialog: shows the ring's firmware version and the newest one
// the service offers, downloads that package (or, with Shift held, takes an
// image file the user picks), checks it, confirms with the user and updates
// the ring. A ring left in its boot loader (an update cut short) is flashed
// again, without the switch the application would need. Every exchange
// with the ring runs on the dialog's own thread, one protocol step at a time;
// the window only shows what each step did.
#pragma once

#include "cloud/rom_package.h"
#include "dock/firmware_update.h"
#include "dock/ring_link.h"
#include "mainwnd/download_reports.h"
#include "mainwnd/firmware_packages.h"
#include "shell/task_queue.h"
#include "shell/user_texts.h"
#include "ui/dialog_frame.h"
#include "ui/ui_inbox.h"

#include <functional>
#include <memory>
#include <string>

namespace korvi {

class FirmwareDialog : public UiDialog {
    Q_OBJECT
public:
    // worker: the downloads' thread, the dialog's alone (a stalled package
    // holds nothing else; it gives up as the dialog goes); ringThread: the
    // thread that talks to the dock (the dock monitor's, so no query of its
    // own can cross a flash); port: the dock's; ring: what the main window
    // last heard from the ring; romPath: the image file last chosen.
    FirmwareDialog(QWidget* owner, TaskQueue& worker, TaskQueue& ringThread,
                   const std::string& serverBaseUrl, std::string port, const DeviceInfo& ring,
                   std::wstring romPath);
    // A download stops, the temporary folder goes, queued ring steps end.
    ~FirmwareDialog() override;

    const std::wstring& RomPath() const { return romPath_; }
    bool Busy() const { return busy_; }
    // From the first block until the update has ended: the dialog cannot close.
    bool Flashing() const { return flashing_; }
    const RomInfo& Info() const { return info_; }
    const DeviceInfo& RingInfo() const { return ring_; }
    QString StatusText() const;

    // The upgrade button; chooseFile is Shift held at the click.
    void StartAttempt(bool chooseFile);

signals:
    // Every text the status line shows, in turn.
    void statusShown(const QString& text);

protected:
    void Notify(const Notification& n) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The service's ROM information.
    void RequestRomInfo();
    void OnDownloaded(int taskId, int result);
    // Logs why the request failed, and keeps what the dialog says of it.
    void OnDownloadFailed(int taskId, const NetOutcome& why);
    void OnParsed(int taskId, const HomeReply& reply);
    void ShowTarget();
    void InfoFailure();
    // What the dialog says when there is no information to go by.
    QString NoInfoText() const;

    // One attempt.
    void QueryRing(std::function<void(bool answered)> then);
    void OnRingForAttempt(bool answered, bool chooseFile);
    bool ChooseImage();
    void UseServerPackage();
    void Unpack();
    // Asks the user before the ring is changed to the target version.
    bool ConfirmUpdate(int target);
    void StartFlash(bool ask, bool checkVersion, const std::string& image);
    void RunStep();
    void OnStage(FirmwareStage stage);
    void OnStepDone(int waitMs);
    void EndAttemptWith(const QString& text);
    void EndAttempt();
    void DropPackage();
    void ClearTempFolder();

    // Labels and the status line.
    void SetText(const char* control, const QString& text);
    void SetStatus(const QString& text);
    void ShowDownloadLine();
    void ShowDeviceVersion();
    void ShowRomFileVersion();
    bool RefuseToClose();

    TaskQueue& worker_;
    // The dock's own queue: every exchange with the ring goes one at a time,
    // the dock monitor's queries included.
    TaskQueue& ringThread_;
    UiInbox inbox_;
    std::shared_ptr<DownloadReports> reports_;
    std::shared_ptr<Event> abort_ = std::make_shared<Event>(false, true);
    std::string serverBaseUrl_;
    std::string port_;
    DeviceInfo ring_;
    std::wstring romPath_;
    RomInfo info_;
    QString infoFailure_;     // the information's request failed: so
    QString packageFailure_;  // the package's request failed: so
    int packageVersion_ = -1; // the package this attempt uses
    long long downloadTotal_ = 0;
    long long downloaded_ = 0;
    bool busy_ = false;
    bool flashing_ = false;
    bool useServerRom_ = true;
    std::shared_ptr<FirmwareUpdate> update_;
};

} // namespace korvi
