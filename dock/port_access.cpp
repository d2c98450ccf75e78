#include "dock/port_access.h"

#include "platform/device_node_probe.h"
#include "platform/unicode.h"
#include "shell/user_texts.h"

#include <cerrno>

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
    std::string group = DeviceGroupName(port);
    return group.empty() ? "dialout" : group;
}

std::wstring PortAccessHelpText(PortAccess access, const std::string& port) {
    if (access == PortAccess::Denied)
        return FormatText(TextId::DockPortDeniedHelp,
                          {Utf8ToWide(port), Utf8ToWide(GroupToJoin(port))});
    if (access == PortAccess::Busy) return FormatText(TextId::DockPortBusyHelp, {Utf8ToWide(port)});
    return {};
}

} // namespace korvi
