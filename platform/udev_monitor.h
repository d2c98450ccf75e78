// USB devices and tty devices (serial ports) coming and going, as udev
// reports them: an "add" of either is an Arrival, a "remove" a Removal. A USB
// serial device is added before its tty, so a port is only there to be found
// after the tty's Arrival. The descriptor is watched by the window's event
// loop; Read takes one event when it is ready.
#pragma once

struct udev;
struct udev_monitor;

namespace korvi {

enum class UsbEvent { None, Arrival, Removal };

class UsbMonitor {
public:
    UsbMonitor() = default;
    ~UsbMonitor();
    UsbMonitor(const UsbMonitor&) = delete;
    UsbMonitor& operator=(const UsbMonitor&) = delete;

    // False when udev cannot be reached (no hot-plug events then).
    bool Open();
    int Fd() const;
    // The pending event of a USB or tty device; None for any other action.
    UsbEvent Read();

private:
    ::udev* udev_ = nullptr;
    ::udev_monitor* monitor_ = nullptr;
};

} // namespace korvi
