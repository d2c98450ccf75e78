// A whole firmware update of the ring, as one object both korvi-cli and the
// firmware dialog drive: load and check the image, switch the ring into its
// boot loader, write every block, verify and restart, with the boot
// loader's 100 ms polls and their limits. A ring an interrupted update left
// in its boot loader is repaired the same way, without the switch. Step does
// one protocol step and says how long to wait before the next one, so a
// window can run it from its event loop and korvi-cli from a plain loop
// (RunToEnd). One update uses one port from start to end.
#pragma once

#include "dock/dock_result.h"
#include "dock/flash_link.h"

#include <functional>
#include <string>

namespace korvi {

enum class FirmwareStage {
    Ready,             // image loaded and checked
    EnteringFlashMode, // the ring's mode is asked; the application is asked to restart
                       // into its boot loader unless the boot loader runs already
    Starting,          // the boot loader is asked for its mode; the image descriptor goes out
    Writing,           // blocks
    Verifying,         // the boot loader checks the image
    Restarting,        // the new application is started
    Succeeded,
    Failed,
};

// Polling limits of the verify and restart answers: ticks of 100 ms, each
// poll with a budget of its own.
inline constexpr int kPollIntervalMs = 100;
inline constexpr int kMaxPollTicks = 50;

// What was wrong with an image that could not be used.
enum class ImageFault {
    None,
    NotLoaded,      // no image was loaded
    Unusable,       // missing, unreadable, or shorter than its header says
    NotApplication, // not an application image
    NoWholeBlock,   // not one block to write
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
    bool Succeeded() const { return code == DOCK_OK && imageError.empty(); }
};

class FirmwareUpdate {
public:
    explicit FirmwareUpdate(std::string devicePath);
    ~FirmwareUpdate(); // closes the port of an unfinished update

    // Loads the image and checks that it is an application image of at
    // least one block; false, with Result() DOCK_WRONG_IMAGE and an
    // imageError, before any traffic.
    bool Load(const std::string& imagePath);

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

private:
    int Enter(FirmwareStage stage);
    int Fail(int code);
    int Succeed();

    FlashLink link_;
    FirmwareStage stage_ = FirmwareStage::Failed; // until an image is loaded
    FirmwareUpdateResult result_;
    bool polling_ = false;
    int pollTicks_ = 0;
    bool repairing_ = false;
};

} // namespace korvi
