#include "platform/udev_monitor.h"

#include <cstring>
#include <libudev.h>

namespace korvi {

UsbMonitor::~UsbMonitor() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

bool UsbMonitor::Open() {
    udev_ = udev_new();
    if (!udev_) return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // A USB serial device's "add" comes before its tty node exists; the tty's
    // own "add" is the moment the port can be found and opened.
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        if (monitor_) udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        return false;
    }
    return true;
}

int UsbMonitor::Fd() const {
    return monitor_ ? udev_monitor_get_fd(monitor_) : -1;
}

UsbEvent UsbMonitor::Read() {
    if (!monitor_) return UsbEvent::None;
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (!device) return UsbEvent::None;
    const char* action = udev_device_get_action(device);
    UsbEvent event = UsbEvent::None;
    if (action && std::strcmp(action, "add") == 0)
        event = UsbEvent::Arrival;
    else if (action && std::strcmp(action, "remove") == 0)
        event = UsbEvent::Removal;
    udev_device_unref(device);
    return event;
}

} // namespace korvi
