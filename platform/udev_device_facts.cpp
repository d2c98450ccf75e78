#include "platform/udev_device_facts.h"

#include <libudev.h>
#include <memory>

namespace korvi {

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T> using UdevPtr = std::unique_ptr<T, UdevDeleter>;

bool HasTag(udev_device* device, const std::string& tag) {
    if (udev_device_has_tag(device, tag.c_str())) return true;
    // The tags as the device's properties list them (":seat:uaccess:").
    for (const char* key : {"CURRENT_TAGS", "TAGS"}) {
        const char* tags = udev_device_get_property_value(device, key);
        if (tags && std::string(tags).find(":" + tag + ":") != std::string::npos) return true;
    }
    return false;
}

} // namespace

TtyUdevFacts ReadTtyUdevFacts(const std::string& devicePath) {
    TtyUdevFacts facts;
    UdevPtr<udev> context(udev_new());
    if (!context) return facts;
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return facts;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        if (!node || devicePath != node) continue;
        facts.known = true;
        const char* ignore = udev_device_get_property_value(device.get(), "ID_MM_DEVICE_IGNORE");
        facts.mmIgnore = ignore && std::string(ignore) == "1";
        facts.uaccess = HasTag(device.get(), "uaccess");
        break;
    }
    return facts;
}

} // namespace korvi
