// What the firmware dialog says of an update that ended without success:
// the step it failed in, its result and why, and what to do next; and of the
// service's information or package that did not come.
#pragma once

#include "cloud/net_failure.h"
#include "dock/firmware_update.h"

#include <string>

namespace korvi {

std::wstring FirmwareFailureText(const FirmwareUpdateResult& result);

// What the dialog says of ROM information, or a package, whose request to
// the service failed: a 404 is one the service does not have; any other
// failure is named as everywhere else.
std::wstring RomInfoFailureText(const NetOutcome& why);
std::wstring RomPackageFailureText(const NetOutcome& why);

} // namespace korvi
