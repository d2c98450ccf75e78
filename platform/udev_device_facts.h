// What udev's rules made of a tty: the properties and tags it gave the
// device when it appeared.
#pragma once

#include <string>

namespace korvi {

struct TtyUdevFacts {
    bool known = false;    // udev knows a tty with this device node
    bool mmIgnore = false; // ID_MM_DEVICE_IGNORE is "1"
    bool uaccess = false;  // tagged "uaccess"
};

TtyUdevFacts ReadTtyUdevFacts(const std::string& devicePath);

} // namespace korvi
