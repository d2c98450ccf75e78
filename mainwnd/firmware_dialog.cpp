/*
 * Runs one firmware update attempt at a time: the ring is queried, an image comes from the
 * service's package or a chosen file, and the update is then stepped until it ends. Ring work is
 * queued on ringThread_ and its results are posted back through the inbox, so ring_, busy_ and
 * flashing_ change on the window's thread. StartAttempt sets busy_ and EndAttempt clears it, then
 * queries the ring again. flashing_ covers the narrower span in which closing is refused.
 */
#include "mainwnd/firmware_dialog.h"

#include "mainwnd/firmware_dialog_parts.h"
#include "mainwnd/firmware_failure_text.h"
#include "mainwnd/window_text.h"

#include "cloud/http_tasks.h"
#include "cloud/server_api.h"
#include "cloud/url_origin.h"
#include "platform/event.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/text.h"
#include "ui/message_dialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>

namespace korvi {

using namespace firmware_dialog;

FirmwareDialog::FirmwareDialog(QWidget* owner, TaskQueue& worker, TaskQueue& ringThread,
                               const std::string& serverBaseUrl, std::string port,
                               const DeviceInfo& ring, std::wstring romPath)
    : UiDialog(owner), worker_(worker), ringThread_(ringThread), inbox_(this),
      reports_(DownloadReports::For(this)), serverBaseUrl_(serverBaseUrl), port_(std::move(port)),
      ring_(ring), romPath_(std::move(romPath)) {
    setObjectName("UIFirmwareDialog");
    setWindowTitle(Wide(TextId::FirmwareTitle));
    LoadLayout(QStringLiteral(":/layouts/FirmwareDialog.ui"));
    ApplyFrame(true);
    // The keys start on "取消" (the last "closebtn"; the first is the title
    // bar's "×"): Enter at once never starts an update.
    if (const auto named = Form().Root()->findChildren<QAbstractButton*>("closebtn");
        !named.isEmpty())
        named.last()->setFocus();
    // These are set before RequestRomInfo is called, because DownloadReports drops a report whose
    // function is empty.
    reports_->downloaded = [this](int taskId, int result) { OnDownloaded(taskId, result); };
    reports_->failed = [this](int taskId, const NetOutcome& why) { OnDownloadFailed(taskId, why); };
    reports_->parsed = [this](int taskId, const HomeReply& reply) { OnParsed(taskId, reply); };
    reports_->size = [this](int, long long length) {
        downloadTotal_ = length;
        ShowDownloadLine();
    };
    reports_->progress = [this](int, long long received) {
        downloaded_ = received;
        ShowDownloadLine();
    };

    if (auto* path = Form().Find<QLineEdit>("ed_fw_path"))
        path->setText(QString::fromStdWString(romPath_));
    ShowDeviceVersion();
    if (QWidget* dir = Form().Find("HL_dir_public")) dir->hide();
    SetText("targetLabel", Wide(TextId::FirmwareLatestVersion));
    SetStatus(ring_.modeTag == kModeBootLoader ? Wide(TextId::FirmwareRepairOffered)
                                               : Wide(TextId::FirmwareChecking));
    RequestRomInfo();
}

FirmwareDialog::~FirmwareDialog() {
    abort_->Set();
    // Ring steps still queued use this dialog: they run out before it goes.
    if (ringThread_.IsRunning()) {
        // The event is set by a task queued behind the remaining steps, so the wait ends once they
        // have run. A queue that is not running would never set it, hence the test above.
        Event done;
        ringThread_.AddFunction([&done] { done.Set(); });
        done.Wait();
    }
    update_.reset(); // closes the port of an unfinished update
    ClearTempFolder();
}

QString FirmwareDialog::StatusText() const {
    auto* info = const_cast<FirmwareDialog*>(this)->Form().Find<QLabel>("Tx_fw_info");
    return info ? info->text() : QString();
}

void FirmwareDialog::SetText(const char* control, const QString& text) {
    if (auto* label = Form().Find<QLabel>(control)) label->setText(text);
}

void FirmwareDialog::SetStatus(const QString& text) {
    SetText("Tx_fw_info", text);
    emit statusShown(text);
}

// ---- The service's ROM information ----

void FirmwareDialog::QueryRing(std::function<void(bool answered)> then) {
    // The port and inbox are copied for the ring's thread; dialog members are touched only in the
    // posted part. A ring that does not answer leaves ring_ with its earlier values, so callers
    // must look at the flag they are given.
    ringThread_.AddFunction([inbox = inbox_, this, port = port_, then = std::move(then)] {
        const RingAnswer ring = AskRing(port);
        inbox.Post([this, ring, then] {
            if (ring.Answered()) ring_ = ring.info;
            then(ring.Answered());
        });
    });
}

void FirmwareDialog::StartAttempt(bool chooseFile) {
    // busy_ stays set through the query, the questions and the flashing, so a second click
    // meanwhile starts nothing.
    if (busy_) return;
    busy_ = true;
    if (auto* update = Form().Find<QAbstractButton>("btn_fw_update")) update->setEnabled(false);
    QueryRing([this, chooseFile](bool answered) { OnRingForAttempt(answered, chooseFile); });
}

void FirmwareDialog::OnRingForAttempt(bool answered, bool chooseFile) {
    if (!answered) {
        SetText("deviceVerLabel", Wide(TextId::FirmwareUnknown));
        ShowMessageDialog(this, Wide(TextId::FirmwareRingNotDocked), MSG_LONG_OK);
        EndAttempt();
        return;
    }
    ShowDeviceVersion();
    if (auto* bar = Form().Find<QProgressBar>("fw_progress")) bar->setValue(0);
    // Reset for each attempt and cleared only once a file has really been chosen. A cancelled
    // chooser leaves it true, and EndAttempt may then show the service's version again.
    useServerRom_ = true;
    if (chooseFile) {
        if (!ChooseImage()) {
            EndAttempt();
            return;
        }
        useServerRom_ = false;
        // A chosen file has no package version to match, so the version check is off, but the user
        // is still asked.
        StartFlash(true, false, WideToUtf8(romPath_));
        return;
    }
    // A negative version means none is known. With -1, a ring in its boot loader falls back to the
    // newest stored package, while a ring running its application gets the message below.
    packageVersion_ = info_.latestVersion;
    if (packageVersion_ < 0 && ring_.modeTag == kModeBootLoader) {
        // Repair without the service: the last package that came.
        packageVersion_ = NewestStoredPackage();
    }
    if (packageVersion_ < 0) {
        ShowMessageDialog(this, NoInfoText(), MSG_LONG_OK);
        EndAttempt();
        return;
    }
    UseServerPackage();
}

bool FirmwareDialog::ChooseImage() {
    QFileDialog chooser(this, QString(), QString::fromStdWString(romPath_),
                        Wide(TextId::FirmwareFileFilter) + QStringLiteral("(*.bin *.BIN)"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
    romPath_ = chooser.selectedFiles().first().toStdWString();
    if (auto* path = Form().Find<QLineEdit>("ed_fw_path"))
        path->setText(QString::fromStdWString(romPath_));
    SetText("targetLabel", Wide(TextId::FirmwareTargetVersion));
    ShowRomFileVersion();
    return true;
}

bool FirmwareDialog::ConfirmUpdate(int target) {
    // The shift drops the lowest bit: stored values 24 and 25 both count as version 12. A target
    // of 11 then takes the cautious question, 12 or higher the ordinary one. Consent comes back as
    // kClosedByCloseButton; any other result counts as a no.
    const int current = ring_.version >> 1;
    // An older image is said as the downgrade it is, and Enter at once
    // leaves the ring as it is.
    if (current > target)
        return ShowMessageDialog(this,
                                 Wide(TextId::FirmwareConfirmOlder,
                                      {std::to_wstring(current), std::to_wstring(target)}),
                                 MSG_LONG_OK_CANCEL_CAUTIOUS) == kClosedByCloseButton;
    return ShowMessageDialog(this, Wide(TextId::FirmwareConfirm, {std::to_wstring(target)}),
                             MSG_LONG_OK_CANCEL) == kClosedByCloseButton;
}

// The image, its version, the ring's presence and the user's consent are settled in this order
// before the first step is queued, so a refusal here ends the attempt without any step having run.
void FirmwareDialog::StartFlash(bool ask, bool checkVersion, const std::string& image) {
    update_ = std::make_shared<FirmwareUpdate>(port_);
    const bool loaded = update_->Load(image);
    ClearTempFolder(); // the image is in memory now
    if (!loaded) {
        LogFile::GetInstance().LogA("firmware image refused: %s",
                                    update_->Result().imageError.c_str());
        // Only a bad image goes; one that could not be read here stays for
        // the next attempt (a repair without the service needs it).
        if (useServerRom_ && IsContentFault(update_->Result().imageFault)) DropPackage();
        EndAttemptWith(Wide(TextId::FirmwareWrongImageKind));
        return;
    }
    const int imageVersion = update_->Link().romVersion >> 1;
    // Both sides are without the lowest bit: a romVersion of 26 matches package version 13. A
    // package whose image says otherwise is dropped, so a later attempt does not meet it again.
    if (checkVersion && imageVersion != packageVersion_) {
        DropPackage();
        EndAttemptWith(Wide(TextId::FirmwareWrongRomVersion));
        return;
    }
    // The ring as it answered for this attempt, not as it was when the
    // dialog opened.
    if (ring_.ringPresent == 0) {
        EndAttemptWith(Wide(TextId::FirmwarePutRingInDock));
        return;
    }
    if (ask && !ConfirmUpdate(imageVersion)) {
        // The empty text clears the status line, since declining is not a failure.
        EndAttemptWith(QString());
        return;
    }
    ShowDeviceVersion();
    // An older image was named in the question the user answered.
    update_->allowDowngrade = true;
    // The update's stages and blocks reach this dialog from the ring's thread.
    update_->onStage = [inbox = inbox_, this](FirmwareStage stage) {
        inbox.Post([this, stage] { OnStage(stage); });
    };
    // The percentage is cut to a whole number: 3 of 8 gives 37. A total of zero shows 0 instead of
    // dividing by it.
    update_->progress = [inbox = inbox_, this](int64_t done, int64_t total) {
        inbox.Post([this, done, total] {
            if (auto* bar = Form().Find<QProgressBar>("fw_progress"))
                bar->setValue(total > 0 ? static_cast<int>(done * 100 / total) : 0);
        });
    };
    RunStep();
}

void FirmwareDialog::RunStep() {
    // The task holds its own shared pointer, so the update stays alive while a step runs even if
    // update_ is replaced or reset. The next step is queued only after this one's result is
    // handled, so steps never overlap.
    ringThread_.AddFunction([inbox = inbox_, this, update = update_] {
        const int wait = update->Step();
        inbox.Post([this, wait] { OnStepDone(wait); });
    });
}

void FirmwareDialog::OnStage(FirmwareStage stage) {
    switch (stage) {
    case FirmwareStage::EnteringFlashMode:
        SetStatus(Wide(TextId::FirmwareEnteringFlashMode));
        break;
    case FirmwareStage::Writing:
        // Verifying and Restarting leave this set, so closing stays refused until OnStepDone sees
        // the end. While flash mode is being entered the dialog can still be closed.
        flashing_ = true; // from the first block the dialog stays open
        SetStatus(Wide(TextId::FirmwareFlashing));
        break;
    case FirmwareStage::Verifying:
        SetStatus(Wide(TextId::FirmwareVerifying));
        break;
    case FirmwareStage::Restarting:
        SetStatus(Wide(TextId::FirmwareRestarting));
        break;
    default:
        break;
    }
}

// Zero asks for the next step at once, a positive value is a wait in milliseconds, and a negative
// one means the update is over, whether it succeeded or failed.
void FirmwareDialog::OnStepDone(int waitMs) {
    if (waitMs == 0) {
        RunStep(); // the next block: the window had its turn in between
        return;
    }
    if (waitMs > 0) {
        // With this dialog as the timer's context, a pending step is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(waitMs, this, [this] { RunStep(); }); // a poll after its wait
        return;
    }
    // No step is queued or running at this point, so the result can be read from the window's
    // thread.
    const FirmwareUpdateResult result = update_->Result();
    flashing_ = false;
    if (result.Succeeded()) {
        LogFile::GetInstance().LogA("firmware updated to version %d", result.imageVersion >> 1);
        // Older packages are thinned out only after a success; a failed update leaves the stored
        // ones for another try.
        KeepNewestPackages(kPackagesKept);
        EndAttemptWith(Wide(TextId::FirmwareSucceeded));
        return;
    }
    // The step, the result and the way on, in the dialog and in the log.
    const std::wstring text = FirmwareFailureText(result);
    LogFile::GetInstance().LogA("firmware update failed: %s", WideToUtf8(text).c_str());
    EndAttemptWith(Wide(text));
}

void FirmwareDialog::EndAttemptWith(const QString& text) {
    SetStatus(text);
    ClearTempFolder();
    EndAttempt();
}

void FirmwareDialog::EndAttempt() {
    busy_ = false;
    flashing_ = false;
    if (auto* update = Form().Find<QAbstractButton>("btn_fw_update")) update->setEnabled(true);
    // The button already works while this query runs, so a new attempt may have begun before the
    // answer comes; the busy_ test then keeps the target label as that attempt set it. Without an
    // answer the labels stay as they are.
    QueryRing([this](bool answered) {
        if (!answered) return;
        ShowDeviceVersion();
        // The offer follows the ring's new version (a file's stays shown).
        if (useServerRom_ && info_.Usable() && !busy_) ShowTarget();
    });
}

// A mode tag that is neither of the two known ones shows as unknown, and a ring in its boot loader
// shows that state instead of a number.
void FirmwareDialog::ShowDeviceVersion() {
    QString text = Wide(TextId::FirmwareUnknown);
    if (ring_.modeTag == kModeBootLoader)
        text = Wide(TextId::FirmwareBootLoader);
    else if (ring_.modeTag == kModeApplication)
        text = QString::number(ring_.version >> 1);
    SetText("deviceVerLabel", text);
}

void FirmwareDialog::ShowRomFileVersion() {
    if (romPath_.empty()) return;
    // The link gets an empty port because only the file's header is read. If that fails, the label
    // keeps its old text. A wrong kind of file is only labelled here; StartFlash decides whether
    // it is refused.
    FlashLink header{std::string()};
    if (!header.ReadRomHeader(WideToUtf8(romPath_))) return;
    SetText("targetVerLabel", header.modeTag == kModeApplication
                                  ? QString::number(header.romVersion >> 1)
                                  : Wide(TextId::FirmwareWrongFile));
}

// ---- Closing ----

bool FirmwareDialog::RefuseToClose() {
    // True means closing was refused and the user has been told. The buttons, Escape and the
    // window's close event each ask here, so the rule lives in one place.
    if (!flashing_) return false;
    ShowMessageDialog(this, Wide(TextId::FirmwareDoNotClose), MSG_OK);
    return true;
}

void FirmwareDialog::Notify(const Notification& n) {
    if (n.type != QLatin1String("click")) return;
    if (n.sender == QLatin1String("closebtn")) {
        // "×" and "取消" close at any time, but not while blocks go out; a
        // download stops with the dialog.
        if (!RefuseToClose()) done(kClosedByCloseButton);
    } else if (n.sender == QLatin1String("btn_fw_update")) {
        // Holding Shift during the click chooses an image file instead of the service's package.
        StartAttempt(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    }
}

void FirmwareDialog::keyPressEvent(QKeyEvent* event) {
    // The key is compared first, so other keys never bring up the warning. A refused Escape is
    // swallowed, because the base class could otherwise close the dialog.
    if (event->key() == Qt::Key_Escape && RefuseToClose()) return;
    UiDialog::keyPressEvent(event);
}

void FirmwareDialog::closeEvent(QCloseEvent* event) {
    if (RefuseToClose()) {
        // Qt hands over close events already accepted, so returning without this would still close
        // the window.
        event->ignore();
        return;
    }
    UiDialog::closeEvent(event);
}

} // namespace korvi
