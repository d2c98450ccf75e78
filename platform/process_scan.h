// Processes as /proc shows them: found by name, without disturbing them.
#pragma once

#include <string>
#include <vector>

namespace korvi {

// The ids of the running processes whose name (comm) is name.
std::vector<int> ProcessesNamed(const std::string& name);

// The command name (comm) of a process; empty when it is gone.
std::string ProcessCommand(int pid);

// The ids of every running process.
std::vector<int> ProcessIds();

} // namespace korvi
