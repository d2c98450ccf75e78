// Serial ports of USB devices, as udev knows them.
#pragma once

#include <string>
#include <vector>

namespace korvi {

struct TtyDevice {
    std::string devicePath; // "/dev/ttyUSB0"
    std::string usbVendor;  // idVendor of the USB parent, "" when none
    std::string usbProduct; // idProduct of the USB parent
};

// Every tty device udev knows, with the ids of its USB parent.
std::vector<TtyDevice> EnumerateTtyDevices();

// The first device, in device-path order ("/dev/ttyUSB2" before
// "/dev/ttyUSB10"), whose USB parent has the given ids, case ignored; empty
// when none.
std::string FirstMatchingTty(const std::vector<TtyDevice>& devices, const std::string& vendor,
                             const std::string& product);

// Orders device paths with their numbers compared as numbers.
bool DevicePathLess(const std::string& a, const std::string& b);

} // namespace korvi
