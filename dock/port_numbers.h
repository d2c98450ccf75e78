// The dock's serial port as the ring commands and the flashing run use it.
// Both always hold the same device path; "/dev/ttyUSB0" until a dock is found.
#pragma once

#include <string>

namespace korvi {

std::string SyncPortNumber();
std::string FlashPortNumber();
// Sets both: they are always assigned together.
void SetPortNumbers(const std::string& devicePath);

// The device path of the first dock (USB 10c4:ea60) udev knows; empty when
// none is plugged in.
std::string FindDockPort();

} // namespace korvi
