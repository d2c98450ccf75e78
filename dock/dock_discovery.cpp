#include "dock/dock_discovery.h"

#include "platform/udev_ports.h"

#include <sys/stat.h>

namespace korvi {

std::string FindDockPort() {
    return FirstMatchingTty(EnumerateTtyDevices(), "10c4", "ea60");
}

std::string DockPortFor(const std::string& configuredPath) {
    if (configuredPath.empty()) return FindDockPort();
    struct stat st {};
    return ::stat(configuredPath.c_str(), &st) == 0 ? configuredPath : std::string();
}

} // namespace korvi
