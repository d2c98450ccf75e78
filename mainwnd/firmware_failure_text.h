// What the firmware dialog says of an update that ended without success:
// the step it failed in, its result and why, and what to do next.
#pragma once

#include "dock/firmware_update.h"

#include <string>

namespace korvi {

std::wstring FirmwareFailureText(const FirmwareUpdateResult& result);

} // namespace korvi
