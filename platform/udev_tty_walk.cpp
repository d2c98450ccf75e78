/*
 * Enumerates the tty subsystem and hands its devices to a callback. If the setup fails, visit is
 * not called at all, so a caller sees the same as with no ttys.
 */
#include "platform/udev_tty_walk.h"

namespace korvi {

void ForEachTtyDevice(const std::function<bool(udev_device* device, const char* node)>& visit) {
    UdevPtr<udev> context(udev_new());
    if (!context) return;
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        // A null device, or one without a node, is skipped. The reference is dropped after each
        // round.
        UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        const char* node = device ? udev_device_get_devnode(device.get()) : nullptr;
        if (node && !visit(device.get(), node)) return;
    }
}

} // namespace korvi
