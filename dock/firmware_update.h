// A whole firmware update of the ring, as one object both korvi-cli and the
// firmware dialog drive: load and check the image, switch the ring into its
// boot loader, write every block, verify and restart, with the boot
// loader's 100 ms polls and their limits; the update has succeeded only once
// the restarted ring reports the image's version. A ring an interrupted update left
// in its boot loader is repaired the same way, without the switch. Step does
// one protocol step and says how long to wait before the next one, so a
// window can run it from its event loop and korvi-cli from a plain loop
// (RunToEnd). One update uses one port from start to end.
#pragma once

#include "dock/dock_result.h"
#include "dock/flash_link.h"
#include "dock/ring_session.h"

#include <chrono>
#include <functional>
#include <string>

namespace korvi {

enum class FirmwareStage {
    Ready,             // image loaded and checked
    EnteringFlashMode, // the ring's mode is asked; only on its answer is the application
                       // asked to restart into its boot loader (unless the boot loader
                       // runs already)
    Starting,          // the boot loader is asked for its mode; the image descriptor goes out
    Writing,           // blocks
    Verifying,         // the boot loader checks the image
    Restarting,        // the new application is started
    Succeeded,
    Failed,
};

// Polling of the verify answer: ticks of 100 ms, at most 50, each poll with
// a budget of its own. The restart has one deadline for the whole of it.
inline constexpr int kPollIntervalMs = 100;
inline constexpr int kMaxPollTicks = 50;
// From the restart request until the update is given up, the last query of
// the ring's mode and version included.
inline constexpr int kRestartDeadlineMs = 20000;

// What the ring said it runs once it had restarted, asked after its
// announcement or, without one, at the restart's deadline: only the image's
// version makes the update a success.
enum class RestartCheck {
    NotAsked,     // the update ended before the restart
    NewVersion,   // the application runs the image's version
    OtherVersion, // the application runs another version: the image did not take
    BootLoader,   // the boot loader answered: the application never started
    NoAnswer,     // nothing said which program runs
};

// What the user does after an update that failed: one rule for the window,
// korvi-cli and watch.
enum class FirmwareNextStep {
    None,          // it succeeded
    RunAgain,      // leave the ring in the dock and update again: its boot loader takes it
    ReplugAndRun,  // the dock went: plug it in and update again to repair the ring
    PutRingInDock, // the dock reports no ring
    OtherImage,    // the image cannot be used: another one
    ConfirmOlder,  // the image is older than the ring's firmware: only when asked for
};

// Why an update was refused before any of its traffic changed the ring.
enum class FlashRefusal {
    None,
    NoRing,    // the dock reports no ring in it
    Downgrade, // the image is older than the firmware the ring runs
};

struct FirmwareUpdateResult {
    int code = DOCK_OK;                            // the dock result that ended the update
    FirmwareStage failedAt = FirmwareStage::Ready; // where it failed
    std::string imageError;                        // why the image could not be used
    ImageFault imageFault = ImageFault::None;      // the same, for a text of the caller's
    // The verify or restart failure came from polling the answer, not from
    // the answer to the request itself.
    bool duringPoll = false;
    // DOCK_OPEN_FAILED: the errno of the open that failed.
    int openError = 0;
    // Refused after the ring was asked for its mode, before the switch.
    FlashRefusal refusal = FlashRefusal::None;
    // The dock went away during the update (it was pulled): the ring may be
    // left in its boot loader, to be repaired once the dock is back.
    bool dockDisconnected = false;
    // No announcement came, but the ring, asked once more, runs the new
    // version: updated all the same.
    bool confirmedByQuery = false;
    RestartCheck restartCheck = RestartCheck::NotAsked;
    int16_t restartedVersion = 0; // OtherVersion: the version word the ring reported
    int16_t imageVersion = 0;     // the version word of the image that was written
    // Failed while writing: the block that did not go out (from 1), of how many.
    int failedBlock = 0;
    int blockCount = 0;
    bool Succeeded() const {
        return code == DOCK_OK && imageError.empty() && refusal == FlashRefusal::None;
    }
};

// What to do after an update that ended so (None after a success).
FirmwareNextStep NextStepAfter(const FirmwareUpdateResult& result);

class FirmwareUpdate {
public:
    explicit FirmwareUpdate(std::string devicePath);
    ~FirmwareUpdate(); // closes the port of an unfinished update

    // Loads the image and checks it by the image rule (rom_image.h); false,
    // with Result() DOCK_WRONG_IMAGE, an imageFault and an imageError,
    // before any traffic.
    bool Load(const std::string& imagePath);

    // An image older than the firmware the ring runs is refused unless this
    // is set (a user who was asked, or --allow-downgrade).
    bool allowDowngrade = false;
    // How long the update waits for a dock another program holds.
    DockWait dockWait;
    // Who held the port when the update could not have it.
    const std::vector<NodeHolder>& PortHolders() const { return portHolders_; }
    // The restart's deadline (tests shorten it).
    int restartDeadlineMs = kRestartDeadlineMs;

    // Called at each stage change (on the thread that calls Step).
    std::function<void(FirmwareStage)> onStage;
    // Blocks written and in all, after each block.
    ProgressFn progress;

    // One step; the milliseconds to wait before the next one, or -1 when the
    // update has ended (Result tells how).
    int Step();
    // Steps until the end, sleeping between polls.
    FirmwareUpdateResult RunToEnd();

    FirmwareStage Stage() const { return stage_; }
    bool Finished() const {
        return stage_ == FirmwareStage::Succeeded || stage_ == FirmwareStage::Failed;
    }
    const FirmwareUpdateResult& Result() const { return result_; }
    const FlashLink& Link() const { return link_; }
    // True once the update found the ring in its boot loader (known from the
    // Starting stage on): it repairs an earlier update and skips the switch.
    bool Repairing() const { return repairing_; }
    // What the ring said of itself when the update asked for its mode.
    const DeviceInfo& RingInfo() const { return ringInfo_; }

private:
    std::vector<NodeHolder> portHolders_;
    int Enter(FirmwareStage stage);
    int Fail(int code);
    int Refuse(FlashRefusal refusal);
    int Succeed();
    int AskModeAndSwitch();
    int PollRestart();
    // Asks the restarted ring what it runs; last: the restart's deadline has
    // come, a ring without an answer fails.
    int CheckRestarted(bool last);

    FlashLink link_;
    FirmwareStage stage_ = FirmwareStage::Failed; // until an image is loaded
    FirmwareUpdateResult result_;
    bool polling_ = false;
    int pollTicks_ = 0;
    bool repairing_ = false;
    bool announced_ = false; // the new application announced itself
    DeviceInfo ringInfo_;
    std::chrono::steady_clock::time_point restartDeadline_;
};

} // namespace korvi
