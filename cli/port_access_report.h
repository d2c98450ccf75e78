// What korvi-cli says when the dock's port is there but would not open for
// this user, or another program holds it: one line on standard error with
// the port, the reason and the fix, and an exit status of its own, so that
// scripts can tell "fix the setup" from "the ring failed".
#pragma once

#include <string>

namespace korvi {

// The dock's port exists but this user may not open it, or another program
// holds it.
inline constexpr int kExitPortAccess = 3;

// The fix for a port this user may not open: korvi's udev rule (to install,
// or to apply where it is installed) and, where the port's group opens it
// and is not root's, joining that group (user: who joins).
std::string PortAccessFix(const std::string& port, const std::string& user, bool ruleInstalled);

// The line for an open failure's errno (without the "korvi-cli: " prefix);
// empty unless the port was not allowed or in use.
std::string PortAccessLine(const std::string& port, int openError);

// After a command failed with exitCode: when openError says the port was not
// allowed or in use, prints the line and gives kExitPortAccess; otherwise
// gives exitCode as it is.
int ReportPortAccess(int exitCode, const std::string& port, int openError);

} // namespace korvi
