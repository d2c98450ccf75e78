// The firmware dialog's part that deals with the service: the package's
// information, its download, unpacking and the stored packages.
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

void FirmwareDialog::RequestRomInfo() {
    const std::string path = DataPath("rver.dat");
    std::remove(path.c_str());
    infoFailure_.clear();
    QueueRomInfoDownload(worker_, reports_, RomInfoUrl(serverBaseUrl_), path, abort_);
}

void FirmwareDialog::OnDownloadFailed(int taskId, const NetOutcome& why) {
    const bool info = taskId == TASK_ROM_INFO;
    const std::string url = info ? RomInfoUrl(serverBaseUrl_) : info_.romUrl;
    LogFile::GetInstance().LogA("%s not fetched: %s: %s", info ? "rom info" : "rom package",
                                NetOutcomeForLog(why).c_str(), UrlForLog(url).c_str());
    (info ? infoFailure_ : packageFailure_) =
        Wide(info ? RomInfoFailureText(why) : RomPackageFailureText(why));
}

void FirmwareDialog::OnDownloaded(int taskId, int result) {
    if (taskId == TASK_ROM_INFO) {
        const std::string path = DataPath("rver.dat");
        if (result != kDownloadStored)
            InfoFailure();
        else if (FileExists(path))
            QueueRomInfoParse(worker_, reports_, path, abort_);
        return;
    }
    if (taskId == TASK_ROM_FILE && result != kDownloadStored && !packageFailure_.isEmpty()) {
        // The service did not give it: said as it failed, nothing to unpack.
        const QString text = packageFailure_;
        packageFailure_.clear();
        EndAttemptWith(text);
        return;
    }
    if (taskId == TASK_ROM_FILE) {
        // A whole package fills the bar, whatever the last progress report said.
        if (result == kDownloadStored && downloadTotal_ > 0 && downloaded_ < downloadTotal_) {
            downloaded_ = downloadTotal_;
            ShowDownloadLine();
        }
        // Whatever the download says, the package is looked at: a failed one
        // does not unpack.
        QTimer::singleShot(kUnpackPauseMs, this, [this] { Unpack(); });
    }
}

void FirmwareDialog::OnParsed(int taskId, const HomeReply& reply) {
    if (taskId != TASK_ROM_INFO) return;
    info_ = ReadRomInfo(reply);
    if (!info_.Usable()) {
        InfoFailure();
        return;
    }
    if (!busy_) {
        ShowTarget();
        SetStatus(ring_.modeTag == kModeBootLoader ? Wide(TextId::FirmwareRepairOffered)
                                                   : QString());
    }
}

void FirmwareDialog::ShowTarget() {
    const std::wstring latest = std::to_wstring(info_.latestVersion);
    QString text = QString::fromStdWString(latest);
    if (ring_.version > 0)
        text = (ring_.version >> 1) < info_.latestVersion
                   ? Wide(TextId::FirmwareUpdateOffered, {latest})
                   : Wide(TextId::FirmwareUpToDate, {latest});
    SetText("targetVerLabel", text);
    SetText("targetLabel", Wide(TextId::FirmwareLatestVersion));
}

void FirmwareDialog::InfoFailure() {
    info_ = RomInfo{};
    if (!busy_) SetStatus(NoInfoText());
}

QString FirmwareDialog::NoInfoText() const {
    return infoFailure_.isEmpty() ? Wide(TextId::FirmwareNoInfo) : infoFailure_;
}

// ---- One attempt ----

void FirmwareDialog::UseServerPackage() {
    // A ring in its boot loader has nothing to lose: it is not asked.
    if (ring_.modeTag != kModeBootLoader && !ConfirmUpdate(packageVersion_)) {
        EndAttempt();
        return;
    }
    downloadTotal_ = downloaded_ = 0;
    SetStatus(Wide(TextId::FirmwareDownloading));
    const std::string package = RomFilePath(packageVersion_);
    if (FileExists(package)) {
        Unpack(); // a package that came before is used again
        return;
    }
    if (!info_.Usable() || info_.latestVersion != packageVersion_) {
        EndAttemptWith(NoInfoText());
        return;
    }
    // The image runs on the user's ring: it comes over https, or from the
    // service itself.
    if (std::string why; !RomAddressAllowed(info_.romUrl, serverBaseUrl_, &why)) {
        LogFile::GetInstance().LogA("rom package address refused: %s: %s", why.c_str(),
                                    UrlForLog(info_.romUrl).c_str());
        EndAttemptWith(Wide(TextId::FirmwareNoInfo));
        return;
    }
    QueueRomDownload(worker_, reports_, info_.romUrl, package, abort_);
}

void FirmwareDialog::Unpack() {
    SetStatus(Wide(TextId::FirmwareCheckingRom));
    QTimer::singleShot(kUnpackPauseMs, this, [this] {
        ClearTempFolder();
        const UnpackResult unpacked =
            UnpackRomPackage(RomFilePath(packageVersion_), TempFolder(), kRomImageSize);
        if (!unpacked.Ok()) {
            // A package that could not be written out here (a full disk, a
            // temporary folder that cannot be written) is sound and stays:
            // it is what repairs a ring without the service. Only bad
            // content would fail the same way every time.
            const bool bad = unpacked.failure != UnpackFailure::CannotWrite;
            LogFile::GetInstance().LogA(bad ? "rom package refused: %s"
                                            : "rom package not unpacked, kept: %s",
                                        unpacked.error.c_str());
            if (bad) DropPackage();
            EndAttemptWith(Wide(TextId::FirmwareRomCheckFailed));
            return;
        }
        SetStatus(Wide(TextId::FirmwareRomChecked));
        QTimer::singleShot(kCheckedPauseMs, this,
                           [this, image = unpacked.imagePath] { StartFlash(false, true, image); });
    });
}

void FirmwareDialog::DropPackage() {
    // A bad package would fail the same way at every attempt: it goes.
    if (packageVersion_ >= 0) std::remove(RomFilePath(packageVersion_).c_str());
}

void FirmwareDialog::ClearTempFolder() {
    RemoveTempFolder(TempFolder());
}

// ---- Labels ----

void FirmwareDialog::ShowDownloadLine() {
    // The bar follows the download as it follows the flashing after it.
    if (auto* bar = Form().Find<QProgressBar>("fw_progress"))
        bar->setValue(downloadTotal_ > 0 ? static_cast<int>(std::min(downloaded_, downloadTotal_) *
                                                            100 / downloadTotal_)
                                         : 0);
    const std::wstring line = FormatText(TextId::FirmwareDownloadProgress,
                                         {std::to_wstring(downloaded_ / 1024),
                                          std::to_wstring(std::max(0LL, downloadTotal_) / 1024)});
    SetStatus(QString::fromStdWString(line));
    DebugTrace("%s", WideToUtf8(line).c_str());
}

} // namespace korvi
