#include "dock/port_access.h"

#include "platform/device_node_probe.h"
#include "platform/unicode.h"
#include "shell/user_texts.h"

#include <cerrno>
#include <sys/stat.h>

namespace korvi {

PortAccess ClassifyOpenError(int error) {
    switch (error) {
    case 0:
        return PortAccess::Ok;
    case EACCES:
    case EPERM:
        return PortAccess::Denied;
    case EBUSY:       // the exclusive mode of another opener
    case EWOULDBLOCK: // the lock of another opener (EAGAIN on Linux)
        return PortAccess::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortAccess::Missing;
    default:
        return PortAccess::Other;
    }
}

std::string GroupToJoin(const std::string& port) {
    // Joining root's group is no fix to give anyone, and a group without
    // read and write on the port opens nothing.
    struct stat st {};
    if (::stat(port.c_str(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return {};
    return DeviceGroupName(port); // empty for root's group
}

std::wstring PortAccessHelpText(PortAccess access, const std::string& port) {
    if (access == PortAccess::Denied) {
        const std::string group = GroupToJoin(port);
        return group.empty()
                   ? FormatText(TextId::DockPortDeniedHelpNoGroup, {Utf8ToWide(port)})
                   : FormatText(TextId::DockPortDeniedHelp, {Utf8ToWide(port), Utf8ToWide(group)});
    }
    if (access == PortAccess::Busy) return FormatText(TextId::DockPortBusyHelp, {Utf8ToWide(port)});
    return {};
}

} // namespace korvi
