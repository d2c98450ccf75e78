// Processes as /proc shows them: found by name, without disturbing them.
#pragma once

#include <string>
#include <vector>

namespace korvi {

// The ids of the running processes whose name (comm) is name, as the
// folder that stands for /proc shows them.
std::vector<int> ProcessesNamed(const std::string& name, const std::string& procFolder = "/proc");

// The command name (comm) of a process; empty when it is gone.
std::string ProcessCommand(int pid, const std::string& procFolder = "/proc");

// The ids of every running process.
std::vector<int> ProcessIds(const std::string& procFolder = "/proc");

} // namespace korvi
