/*
 * Picks dock serial ports out of the tty listing by USB vendor and product id, listing afresh on
 * each search and keeping no state.
 */
#include "dock/dock_discovery.h"

#include "platform/udev_ports.h"

#include <algorithm>
#include <strings.h>
#include <sys/stat.h>

namespace korvi {

std::string FindDockPort() {
    return FirstMatchingTty(EnumerateTtyDevices(), "10c4", "ea60");
}

std::vector<std::string> FindDockPorts() {
    std::vector<std::string> ports;
    for (const TtyDevice& tty : EnumerateTtyDevices())
        if (strcasecmp(tty.usbVendor.c_str(), "10c4") == 0 &&
            strcasecmp(tty.usbProduct.c_str(), "ea60") == 0)
            ports.push_back(tty.devicePath);
    std::sort(ports.begin(), ports.end(), DevicePathLess);
    return ports;
}

std::string DockPortFor(const std::string& configuredPath) {
    if (configuredPath.empty()) return FindDockPort();
    struct stat st {};
    // Only existence is tested, not the USB ids, so a configured path may name a port that
    // discovery would pass over.
    return ::stat(configuredPath.c_str(), &st) == 0 ? configuredPath : std::string();
}

} // namespace korvi
