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

// When a process started, in clock ticks since boot (field 22 of its
// stat): with its id, what tells a running process from a later one that
// reuses the id. 0 when it is gone.
long long ProcessStartTime(int pid, const std::string& procFolder = "/proc");

// Whether the process that had that id and start time still runs.
bool ProcessStillRuns(int pid, long long startTime, const std::string& procFolder = "/proc");

// Whether the process holds the master side of pseudo-terminal number
// ptyIndex (/dev/pts/N): it is the far end of that line, not a reader of it.
bool HoldsPtyMaster(int pid, int ptyIndex, const std::string& procFolder = "/proc");

// The ids of every running process.
std::vector<int> ProcessIds(const std::string& procFolder = "/proc");

// Every process started by pid and by those in turn, parents before their
// children; an ended one that waits to be reaped counts.
std::vector<int> ProcessDescendants(int pid, const std::string& procFolder = "/proc");

} // namespace korvi
