// Who else has the dock's port: told by the window, korvi-cli and watch
// alike when the ring cannot be had, or its replies do not come.
#pragma once

#include "platform/device_node_probe.h"

#include <string>
#include <vector>

namespace korvi {

// The processes holding the port: those with its lock (every korvi program
// locks it), else those that have it open (its exclusive mode kept this one
// out), as far as this user may look into them. This process is left out.
std::vector<NodeHolder> PortHolders(const std::string& port);

// The other processes that have the port open now, lock or not: a serial
// terminal or ModemManager reading the line takes the ring's replies.
std::vector<NodeHolder> PortOpeners(const std::string& port);

// A korvi program (the window, korvi-cli, its watch).
bool IsKorviProgram(const NodeHolder& holder);
bool AllKorvi(const std::vector<NodeHolder>& holders);

// "进程 812，minicom；进程 90" in the program's language.
std::wstring HoldersText(const std::vector<NodeHolder>& holders);

} // namespace korvi
