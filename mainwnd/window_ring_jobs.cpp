// The ring's jobs the window starts besides the sync: initialisation mode,
// the firmware update and the serial-number label.
#include "mainwnd/main_window.h"

#include "mainwnd/firmware_dialog.h"
#include "mainwnd/window_text.h"

#include "dock/ring_link.h"
#include "dock/serial_label.h"
#include "platform/ini_file.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "ui/message_dialog.h"
#include "ui/save_file_dialog.h"

#include <QApplication>

namespace korvi {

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
    // The package may come slowly or stall: it comes on a thread of its own,
    // holding nothing the window waits for, and ends with the dialog.
    TaskQueue downloads;
    downloads.Start();
    FirmwareDialog dialog(this, downloads, dock_.RingQueue(), settings_.serverBaseUrl, dock_.Port(),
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
        const QString chosen = AskWhereToSave(this, Wide(TextId::LabelSaveTitle), QString(),
                                              Wide(TextId::LabelFileFilter), QStringLiteral("txt"));
        if (chosen.isEmpty()) return;
        settings_.exportPath = chosen.toStdWString();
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

} // namespace korvi
