// A whole firmware update without a window: load and check the image, switch
// the ring into its boot loader, write every block, verify and restart, with
// the firmware dialog's 100 ms polling and its limits.
#pragma once

#include "dock/flash_link.h"

#include <functional>
#include <string>

namespace korvi {

struct FlashRunHooks {
    // A short text for each stage, and the block progress.
    std::function<void(const std::string&)> stage;
    CFirmwareInterface* progress = nullptr;
    // Finds the dock again after the ring restarted into its boot loader;
    // empty keeps the port in use.
    std::function<std::string()> rediscover;
};

// Polling limits of the verify and restart answers: ticks of 100 ms.
inline constexpr int kPollIntervalMs = 100;
inline constexpr int kMaxPollTicks = 50;

// The dock result of the run; loadError is set when the image file itself
// could not be used (result DOCK_WRONG_IMAGE, nothing sent).
int RunFlash(FlashLink& link, const std::string& imagePath, const FlashRunHooks& hooks,
             std::string* loadError = nullptr);

} // namespace korvi
