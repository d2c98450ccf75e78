// Ending processes of the program's own and waiting, bounded, until they are
// gone: the exit of each is an event (a pidfd turns readable), never a
// guess from the clock.
#pragma once

#include <chrono>
#include <vector>

namespace korvi {

struct ProcessesEnded {
    int asked = 0;  // ended after SIGTERM
    int killed = 0; // ended only after SIGKILL
    int left = 0;   // still there when the time was up
};

// Sends each process SIGTERM and waits until all have ended, at most
// politeWait; those still there then get SIGKILL and another killWait. A
// process that has ended counts as gone even before its parent reaps it.
ProcessesEnded EndProcesses(const std::vector<int>& pids, std::chrono::milliseconds politeWait,
                            std::chrono::milliseconds killWait);

} // namespace korvi
