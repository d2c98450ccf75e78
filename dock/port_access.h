// Why the dock's port would not open, in the few kinds the user can act on:
// not allowed for this user, held by another program, gone.
#pragma once

#include <string>

namespace korvi {

enum class PortAccess {
    Ok,      // opened
    Denied,  // this user may not open it (the udev rule, or the port's group)
    Busy,    // another program holds it (a serial terminal, another korvi, ModemManager)
    Missing, // no such device (unplugged)
    Other,
};

// The kind of an open failure's errno; 0 is Ok.
PortAccess ClassifyOpenError(int error);

// Denied and Busy: the dock is there, but the user must do something first.
inline bool NeedsUserAction(PortAccess access) {
    return access == PortAccess::Denied || access == PortAccess::Busy;
}

// The group a user would join to be allowed the port: the port's own group
// when that group may read and write it and is not root's; empty when
// joining no group would help (the udev rule is the fix then).
std::string GroupToJoin(const std::string& port);

// What the window tells about a port Denied or Busy, with the fix; empty for
// the other kinds.
std::wstring PortAccessHelpText(PortAccess access, const std::string& port);

} // namespace korvi
