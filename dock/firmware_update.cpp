#include "dock/firmware_update.h"

#include "dock/ring_link.h"

#include <thread>

namespace korvi {

FirmwareUpdate::FirmwareUpdate(std::string devicePath) : link_(std::move(devicePath)) {
    result_.code = DOCK_WRONG_IMAGE;
    result_.imageError = "no firmware image loaded";
    result_.imageFault = ImageFault::NotLoaded;
}

FirmwareUpdate::~FirmwareUpdate() {
    link_.CloseFlashPort();
}

bool FirmwareUpdate::Load(const std::string& imagePath) {
    result_ = {};
    stage_ = FirmwareStage::Failed;
    repairing_ = false;
    if (!link_.LoadRomImage(imagePath)) {
        result_.code = DOCK_WRONG_IMAGE;
        result_.imageError = "cannot use the firmware image " + imagePath +
                             ": missing, unreadable, or shorter than its header says";
        result_.imageFault = ImageFault::Unusable;
        return false;
    }
    if (link_.imageKind != 'B' || link_.modeTag != kModeApplication) {
        result_.code = DOCK_WRONG_IMAGE;
        result_.imageError = "not an application image: " + imagePath;
        result_.imageFault = ImageFault::NotApplication;
        return false;
    }
    if (link_.imageWords / 16 == 0) {
        result_.code = DOCK_WRONG_IMAGE;
        result_.imageError = "the firmware image holds no whole block: " + imagePath;
        result_.imageFault = ImageFault::NoWholeBlock;
        return false;
    }
    stage_ = FirmwareStage::Ready;
    return true;
}

int FirmwareUpdate::Enter(FirmwareStage stage) {
    stage_ = stage;
    polling_ = false;
    pollTicks_ = 0;
    if (onStage) onStage(stage);
    return 0;
}

int FirmwareUpdate::Fail(int code) {
    link_.CloseFlashPort();
    result_.code = code;
    result_.failedAt = stage_;
    result_.duringPoll = polling_; // only the verify and restart steps poll
    result_.openError = code == DOCK_OPEN_FAILED ? link_.openError : 0;
    stage_ = FirmwareStage::Failed;
    if (onStage) onStage(stage_);
    return -1;
}

int FirmwareUpdate::Succeed() {
    link_.CloseFlashPort();
    result_.code = DOCK_OK;
    stage_ = FirmwareStage::Succeeded;
    if (onStage) onStage(stage_);
    return -1;
}

int FirmwareUpdate::Step() {
    switch (stage_) {
    case FirmwareStage::Ready:
        return Enter(FirmwareStage::EnteringFlashMode);
    case FirmwareStage::EnteringFlashMode: {
        // A ring left in its boot loader (an update cut short) takes the
        // image as it is; the application's switch means nothing to it.
        DeviceInfo info;
        RingLink ring(link_.DevicePath());
        if (ring.GetModeInfo(info) && info.modeTag == kModeBootLoader) {
            repairing_ = true;
            return Enter(FirmwareStage::Starting);
        }
        int result = link_.EnterFlashMode();
        return result == DOCK_OK ? Enter(FirmwareStage::Starting) : Fail(result);
    }
    case FirmwareStage::Starting: {
        link_.port.progress = progress;
        int result = link_.BeginFlash();
        return result == DOCK_OK ? Enter(FirmwareStage::Writing) : Fail(result);
    }
    case FirmwareStage::Writing: {
        int result = link_.SendNextBlock();
        if (result == DOCK_MORE_BLOCKS) return 0;
        return result == DOCK_OK ? Enter(FirmwareStage::Verifying) : Fail(result);
    }
    case FirmwareStage::Verifying: {
        // The boot loader needs time to check the image: while it is silent
        // its answer is polled. An answer at once is as good as a polled one.
        if (!polling_) {
            link_.DrainInput();
            int result = link_.Verify(true);
            if (result != DOCK_READ_FAILED)
                return result == DOCK_OK ? Enter(FirmwareStage::Restarting) : Fail(result);
            polling_ = true;
            return kPollIntervalMs;
        }
        int result = link_.Verify(false);
        if (result == DOCK_READ_FAILED && ++pollTicks_ < kMaxPollTicks) return kPollIntervalMs;
        return result == DOCK_OK ? Enter(FirmwareStage::Restarting) : Fail(result);
    }
    case FirmwareStage::Restarting: {
        if (!polling_) {
            int result = link_.Restart(true);
            if (result != DOCK_OK && result != DOCK_READ_FAILED) return Fail(result);
            polling_ = true; // the new application announces itself when it runs
            return kPollIntervalMs;
        }
        int result = link_.Restart(false);
        if (result == DOCK_READ_FAILED && ++pollTicks_ < kMaxPollTicks) return kPollIntervalMs;
        return result == DOCK_OK ? Succeed() : Fail(result);
    }
    case FirmwareStage::Succeeded:
    case FirmwareStage::Failed:
        return -1;
    }
    return -1;
}

FirmwareUpdateResult FirmwareUpdate::RunToEnd() {
    for (int wait = Step(); wait >= 0; wait = Step())
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    return result_;
}

} // namespace korvi
