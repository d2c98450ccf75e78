/*
 * Lists udev's ttys with the ids of the USB device above them, and picks one by those ids.
 * EnumerateTtyDevices takes the snapshot, and FirstMatchingTty searches such a list without asking
 * udev again. DevicePathLess settles which of several matches wins, so the choice does not depend
 * on the order udev lists them in.
 */
#include "platform/udev_ports.h"
#include "platform/udev_tty_walk.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace korvi {

namespace {

std::string Attribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value ? value : "";
}

} // namespace

std::vector<TtyDevice> EnumerateTtyDevices() {
    std::vector<TtyDevice> devices;
    ForEachTtyDevice([&devices](udev_device* device, const char* node) {
        TtyDevice tty{node, {}, {}};
        // The parent is owned by the child device: not unref'd here.
        if (udev_device* usb =
                udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
            tty.usbVendor = Attribute(usb, "idVendor");
            tty.usbProduct = Attribute(usb, "idProduct");
        }
        devices.push_back(std::move(tty));
        return true;
    });
    return devices;
}

// Walks both paths together, taking a digit run on both sides as one number and any other
// character singly.
bool DevicePathLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && std::isdigit(static_cast<unsigned char>(a[iEnd])))
                ++iEnd;
            while (jEnd < b.size() && std::isdigit(static_cast<unsigned char>(b[jEnd])))
                ++jEnd;
            // Compare the runs as numbers: strip leading zeros, then length.
            std::string_view x(a.data() + i, iEnd - i), y(b.data() + j, jEnd - j);
            // An all-zero run gives npos, which min turns into the full length, so "0" and "00"
            // both become empty and equal.
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            // Without leading zeros the longer run is the larger number: "2" sorts before "10" by
            // length 1 against 2. Nothing is converted, so long runs cannot overflow.
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one path is used up here, and a path that is the beginning of the other sorts
    // first.
    return a.size() - i < b.size() - j;
}

std::string FirstMatchingTty(const std::vector<TtyDevice>& devices, const std::string& vendor,
                             const std::string& product) {
    const TtyDevice* best = nullptr;
    for (const TtyDevice& device : devices) {
        // A tty without a USB parent has empty ids, so it drops out as long as the wanted ids are
        // not empty.
        if (strcasecmp(device.usbVendor.c_str(), vendor.c_str()) != 0 ||
            strcasecmp(device.usbProduct.c_str(), product.c_str()) != 0)
            continue;
        if (!best || DevicePathLess(device.devicePath, best->devicePath)) best = &device;
    }
    return best ? best->devicePath : std::string();
}

} // namespace korvi
