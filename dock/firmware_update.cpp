#include "dock/firmware_update.h"

#include "dock/ring_link.h"
#include "dock/ring_session.h"
#include "shell/text.h"

#include <algorithm>
#include <thread>

namespace korvi {

namespace {

using Clock = std::chrono::steady_clock;

// Room kept at the end of the restart's deadline for the last question.
constexpr int kLastQueryMs = 2000;
// A restart poll reads at most this long, so a step never blocks for long.
constexpr int kRestartReadMs = 1000;

std::string ImageError(ImageFault fault, const std::string& path) {
    switch (fault) {
    case ImageFault::Unreadable:
        return "cannot read the firmware image " + path;
    case ImageFault::TooLarge:
        return "the firmware image " + path + " is larger than a whole image (262144 bytes)";
    case ImageFault::Truncated:
        return "the firmware image " + path + " is shorter than its header says";
    case ImageFault::NotApplication:
        return "not an application image: " + path;
    case ImageFault::NoWholeBlock:
        return "the firmware image holds no whole block: " + path;
    default:
        return "no firmware image loaded";
    }
}

} // namespace

FirmwareUpdate::FirmwareUpdate(std::string devicePath) : link_(std::move(devicePath)) {
    result_.code = DOCK_WRONG_IMAGE;
    result_.imageError = ImageError(ImageFault::NotLoaded, {});
    result_.imageFault = ImageFault::NotLoaded;
}

FirmwareUpdate::~FirmwareUpdate() {
    link_.CloseFlashPort();
}

bool FirmwareUpdate::Load(const std::string& imagePath) {
    result_ = {};
    stage_ = FirmwareStage::Failed;
    repairing_ = false;
    ringInfo_ = {};
    link_.LoadRomImage(imagePath);
    if (link_.loadFault != ImageFault::None) {
        result_.code = DOCK_WRONG_IMAGE;
        result_.imageFault = link_.loadFault;
        result_.imageError = ImageError(link_.loadFault, imagePath);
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

FirmwareNextStep NextStepAfter(const FirmwareUpdateResult& result) {
    if (result.Succeeded()) return FirmwareNextStep::None;
    if (!result.imageError.empty()) return FirmwareNextStep::OtherImage;
    if (result.refusal == FlashRefusal::NoRing) return FirmwareNextStep::PutRingInDock;
    if (result.refusal == FlashRefusal::Downgrade) return FirmwareNextStep::ConfirmOlder;
    if (result.dockDisconnected) return FirmwareNextStep::ReplugAndRun;
    // Whatever step it failed in, the ring runs its application (old or
    // new) or waits in its boot loader: either takes the update again.
    return FirmwareNextStep::RunAgain;
}

int FirmwareUpdate::Fail(int code) {
    result_.dockDisconnected = link_.port.Disconnected();
    result_.imageVersion = link_.romVersion;
    result_.blockCount = link_.blockCount;
    if (stage_ == FirmwareStage::Writing) result_.failedBlock = link_.blocksSent + 1;
    link_.CloseFlashPort();
    result_.code = code;
    result_.failedAt = stage_;
    result_.duringPoll = polling_; // only the verify and restart steps poll
    result_.openError = code == DOCK_OPEN_FAILED ? link_.openError : 0;
    stage_ = FirmwareStage::Failed;
    if (onStage) onStage(stage_);
    return -1;
}

int FirmwareUpdate::Refuse(FlashRefusal refusal) {
    result_.refusal = refusal;
    return Fail(DOCK_FAILED);
}

int FirmwareUpdate::Succeed() {
    link_.CloseFlashPort();
    result_.imageVersion = link_.romVersion;
    result_.blockCount = link_.blockCount;
    result_.code = DOCK_OK;
    stage_ = FirmwareStage::Succeeded;
    if (onStage) onStage(stage_);
    return -1;
}

// The ring is asked for its mode first. Only a valid answer lets the update
// go on: a ring left in its boot loader (an update cut short) takes the image
// as it is; the application is switched into its boot loader; without an
// answer nothing is sent that would change the ring.
int FirmwareUpdate::AskModeAndSwitch() {
    DeviceInfo& info = ringInfo_;
    // The port is the update's from the mode query to the restart's check:
    // another program's hold is waited for, and nothing comes between.
    if (!link_.port.isOpen) {
        const DockOpen open = OpenDockPort(link_.port, link_.DevicePath(), dockWait);
        if (!open.Opened()) {
            link_.openError = open.error;
            portHolders_ = open.holders;
            return Fail(DOCK_OPEN_FAILED);
        }
    }
    if (!link_.AskMode(info)) return Fail(DOCK_READ_FAILED);
    if (info.ringPresent == 0) return Refuse(FlashRefusal::NoRing);
    if (info.modeTag == kModeBootLoader) {
        repairing_ = true;
        return Enter(FirmwareStage::Starting);
    }
    if (info.modeTag != kModeApplication) return Fail(DOCK_BAD_MODE_TAG);
    if (!allowDowngrade && (info.version >> 1) > (link_.romVersion >> 1))
        return Refuse(FlashRefusal::Downgrade);
    const int result = link_.EnterFlashMode();
    return result == DOCK_OK ? Enter(FirmwareStage::Starting) : Fail(result);
}

// Waits for the new application's announcement, until the restart's
// deadline. Announced or not, the ring is then asked what it runs: an
// announcement says only that an application started, maybe the old one.
int FirmwareUpdate::PollRestart() {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(restartDeadline_ - Clock::now())
            .count() -
        kLastQueryMs;
    if (announced_) return CheckRestarted(left <= 0);
    if (left > 0 && !link_.port.Disconnected()) {
        const int result =
            link_.Restart(false, static_cast<int>(std::min<long long>(left, kRestartReadMs)));
        if (result == DOCK_OK) {
            announced_ = true;
            return CheckRestarted(false);
        }
        if (result != DOCK_READ_FAILED || link_.port.Disconnected()) return Fail(result);
        return kPollIntervalMs;
    }
    return CheckRestarted(true);
}

int FirmwareUpdate::CheckRestarted(bool last) {
    DeviceInfo info;
    const bool answered = !link_.port.Disconnected() && link_.AskMode(info);
    if (answered && info.modeTag == kModeApplication) {
        if (info.version == link_.romVersion) {
            if (!announced_)
                DebugTrace("no announcement, but the ring runs version %d", info.version);
            result_.restartCheck = RestartCheck::NewVersion;
            result_.confirmedByQuery = !announced_;
            return Succeed();
        }
        DebugTrace("the ring restarted into version %d, not %d", info.version, link_.romVersion);
        result_.restartCheck = RestartCheck::OtherVersion;
        result_.restartedVersion = info.version;
        return Fail(DOCK_FAILED);
    }
    // Just started, an application may not answer yet: asked again until the
    // deadline.
    if (!last && !link_.port.Disconnected()) return kPollIntervalMs;
    result_.restartCheck = answered && info.modeTag == kModeBootLoader ? RestartCheck::BootLoader
                                                                       : RestartCheck::NoAnswer;
    return Fail(DOCK_READ_FAILED);
}

int FirmwareUpdate::Step() {
    // A pulled dock ends whatever step was under way.
    if (!Finished() && stage_ != FirmwareStage::Ready && link_.port.isOpen &&
        link_.port.Disconnected())
        return Fail(DOCK_FAILED);
    switch (stage_) {
    case FirmwareStage::Ready:
        return Enter(FirmwareStage::EnteringFlashMode);
    case FirmwareStage::EnteringFlashMode:
        return AskModeAndSwitch();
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
        if (result == DOCK_READ_FAILED && !link_.port.Disconnected() &&
            ++pollTicks_ < kMaxPollTicks)
            return kPollIntervalMs;
        return result == DOCK_OK ? Enter(FirmwareStage::Restarting) : Fail(result);
    }
    case FirmwareStage::Restarting: {
        if (!polling_) {
            announced_ = false;
            restartDeadline_ = Clock::now() + std::chrono::milliseconds(restartDeadlineMs);
            int result = link_.Restart(true);
            if (result != DOCK_OK && result != DOCK_READ_FAILED) return Fail(result);
            polling_ = true; // the new application announces itself when it runs
            return kPollIntervalMs;
        }
        return PollRestart();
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
