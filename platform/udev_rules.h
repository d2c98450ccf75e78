// The udev rules files installed for a USB device: which of them match its
// vendor and product, and whether they hand its port to the seat's user
// (TAG+="uaccess") and keep ModemManager away (ID_MM_DEVICE_IGNORE).
#pragma once

#include <string>
#include <vector>

namespace korvi {

// Where udev reads rules, the first overriding a same-named file of the next;
// KORVI_UDEV_RULES_PATH (folders separated by ':') names others instead, for
// a system whose udev reads them elsewhere, or a test's own.
std::vector<std::string> DefaultUdevRulesFolders();

struct UdevRuleFile {
    std::string path;
    bool uaccess = false;  // a matching rule tags the device "uaccess"
    bool mmIgnore = false; // a matching rule sets ID_MM_DEVICE_IGNORE="1"
};

// The rules files ("*.rules", as udev picks them across the folders, masked
// ones left out) with at least one rule matching the USB ids, in udev's
// order.
std::vector<UdevRuleFile> FindUdevRulesFor(const std::string& vendor, const std::string& product,
                                           const std::vector<std::string>& folders);

// The rule's effect on a device with these ids, for one rule line (no
// continuation): false when the rule does not match them.
bool RuleMatchesUsbIds(const std::string& rule, const std::string& vendor,
                       const std::string& product, bool& uaccess, bool& mmIgnore);

} // namespace korvi
