// The tty devices udev knows, one by one, for the files that read them
// (discovery of docks, the udev facts of a dock's port).
#pragma once

#include <functional>
#include <libudev.h>
#include <memory>

namespace korvi {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T> using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Calls visit with every tty device that has a device node, with that node,
// until it returns false. The device is valid only during the call.
void ForEachTtyDevice(const std::function<bool(udev_device* device, const char* node)>& visit);

} // namespace korvi
