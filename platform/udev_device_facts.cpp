/*
 * Walks udev's ttys until one has the given device node, then reads the marks udev's rules left on
 * it. All facts stay false when no node equals the path.
 */
#include "platform/udev_device_facts.h"
#include "platform/udev_tty_walk.h"

#include <string>

namespace korvi {

namespace {

bool HasTag(udev_device* device, const std::string& tag) {
    if (udev_device_has_tag(device, tag.c_str())) return true;
    // The tags as the device's properties list them (":seat:uaccess:").
    for (const char* key : {"CURRENT_TAGS", "TAGS"}) {
        // The tag is searched with a colon on both sides, so "uaccess" is found in
        // ":seat:uaccess:" but not in ":uaccess2:".
        const char* tags = udev_device_get_property_value(device, key);
        if (tags && std::string(tags).find(":" + tag + ":") != std::string::npos) return true;
    }
    return false;
}

} // namespace

TtyUdevFacts ReadTtyUdevFacts(const std::string& devicePath) {
    TtyUdevFacts facts;
    ForEachTtyDevice([&](udev_device* device, const char* node) {
        // True keeps the walk going. The paths are compared as text, so a symlink to the node does
        // not match.
        if (devicePath != node) return true;
        facts.known = true;
        const char* ignore = udev_device_get_property_value(device, "ID_MM_DEVICE_IGNORE");
        facts.mmIgnore = ignore && std::string(ignore) == "1";
        facts.uaccess = HasTag(device, "uaccess");
        return false;
    });
    return facts;
}

} // namespace korvi
