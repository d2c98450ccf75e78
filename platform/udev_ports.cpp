#include "platform/udev_ports.h"

#include <algorithm>
#include <cctype>
#include <libudev.h>
#include <memory>
#include <strings.h>

namespace korvi {

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T> using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::string Attribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value ? value : "";
}

} // namespace

std::vector<TtyDevice> EnumerateTtyDevices() {
    std::vector<TtyDevice> devices;
    UdevPtr<udev> context(udev_new());
    if (!context) return devices;
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return devices;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device) continue;
        const char* node = udev_device_get_devnode(device.get());
        if (!node) continue;
        TtyDevice tty{node, {}, {}};
        // The parent is owned by the child device: not unref'd here.
        if (udev_device* usb =
                udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device")) {
            tty.usbVendor = Attribute(usb, "idVendor");
            tty.usbProduct = Attribute(usb, "idProduct");
        }
        devices.push_back(std::move(tty));
    }
    return devices;
}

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
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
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
    return a.size() - i < b.size() - j;
}

std::string FirstMatchingTty(const std::vector<TtyDevice>& devices, const std::string& vendor,
                             const std::string& product) {
    const TtyDevice* best = nullptr;
    for (const TtyDevice& device : devices) {
        if (strcasecmp(device.usbVendor.c_str(), vendor.c_str()) != 0 ||
            strcasecmp(device.usbProduct.c_str(), product.c_str()) != 0)
            continue;
        if (!best || DevicePathLess(device.devicePath, best->devicePath)) best = &device;
    }
    return best ? best->devicePath : std::string();
}

} // namespace korvi
