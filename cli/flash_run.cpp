/*
 * Drives a firmware update through a FlashLink in strict order: check the image, enter flash mode,
 * find the port again, send the blocks, verify, restart. Each step runs only if the one before
 * succeeded, and the first bad dock result is returned. From BeginFlash on, every return closes
 * the flash port first.
 */
#include "cli/flash_run.h"

#include "dock/dock_result.h"
#include "dock/port_numbers.h"

#include <thread>

namespace korvi {

namespace {

void Stage(const FlashRunHooks& hooks, const std::string& text) {
    if (hooks.stage) hooks.stage(text);
}

// Polls with send = false every 100 ms while the answer is "not yet" (5).
template <class Step> int Poll(Step step) {
    // Starting at DOCK_READ_FAILED gets the loop going. Each tick sleeps before asking, so silence
    // costs 50 x 100 ms, about 5 seconds, plus the steps' own time, and DOCK_READ_FAILED is
    // returned.
    int result = DOCK_READ_FAILED;
    for (int tick = 1; tick <= kMaxPollTicks && result == DOCK_READ_FAILED; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
        result = step();
    }
    return result;
}

} // namespace

int RunFlash(FlashLink& link, const std::string& imagePath, const FlashRunHooks& hooks,
             std::string* loadError) {
    if (!link.LoadRomImage(imagePath)) {
        if (loadError)
            *loadError = "cannot use the firmware image " + imagePath +
                         ": missing, unreadable, or shorter than its header says";
        return DOCK_WRONG_IMAGE;
    }
    if (link.imageKind != 'B' || link.modeTag != kModeApplication) {
        if (loadError) *loadError = "not an application image: " + imagePath;
        return DOCK_WRONG_IMAGE;
    }

    Stage(hooks, "entering flash mode");
    int result = link.EnterFlashMode();
    if (result != DOCK_OK) return result;
    // Has to come before BeginFlash, as the restarted ring's dock may turn up under another port
    // name.
    if (hooks.rediscover) {
        std::string found = hooks.rediscover();
        if (!found.empty()) SetPortNumbers(found);
    }

    link.port.progress = hooks.progress;
    result = link.BeginFlash();
    if (result != DOCK_OK) {
        link.CloseFlashPort();
        return result;
    }
    Stage(hooks, "writing " + std::to_string(link.blockCount) + " blocks");
    do
        result = link.SendNextBlock();
    while (result == DOCK_MORE_BLOCKS);
    if (result != DOCK_OK) {
        link.CloseFlashPort();
        return result;
    }

    Stage(hooks, "verifying");
    link.DrainInput();
    result = link.Verify(true);
    // An answer at once is as good as one found by polling.
    if (result == DOCK_READ_FAILED) result = Poll([&] { return link.Verify(false); });
    if (result != DOCK_OK) {
        link.CloseFlashPort();
        return result;
    }

    Stage(hooks, "restarting");
    result = link.Restart(true);
    // Unlike verifying, an immediate DOCK_OK is polled too, so the final result comes from
    // Restart(false).
    if (result == DOCK_OK || result == DOCK_READ_FAILED)
        result = Poll([&] { return link.Restart(false); });
    link.CloseFlashPort();
    return result;
}

} // namespace korvi
