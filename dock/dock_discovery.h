// Finding the dock: the serial port of the first USB dock (10c4:ea60) udev
// knows. Each ring command is given the device path it talks to.
#pragma once

#include <string>
#include <vector>

namespace korvi {

// The port a command tries when no dock was ever found.
inline constexpr const char* kDefaultDockPort = "/dev/ttyUSB0";

// The device path of the first dock, in natural path order; empty when none
// is plugged in.
std::string FindDockPort();

// The device paths of every dock plugged in, in natural path order.
std::vector<std::string> FindDockPorts();

// The dock's port: the configured one ("Setting" "Dock") while that device
// exists, else discovery's. Empty when there is no dock: a configured path
// that has disappeared is a dock that is gone.
std::string DockPortFor(const std::string& configuredPath);

} // namespace korvi
