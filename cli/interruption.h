// Ctrl+C, a stop request (SIGTERM) or a reader that went away
// (`korvi-cli download | head -1`) during a long command: the work is told to
// stop, the ring to stop sending, and unfinished files go before the
// process ends with 130, 1 or 141.
#pragma once

#include "cli/failure_lines.h"

#include <csignal>
#include <functional>
#include <string>

namespace korvi {

// Blocks SIGINT, SIGTERM and SIGPIPE in this thread and every thread started
// after it. Call first in main, before anything can start a thread (the
// Secret Service's, libcurl's): no thread is then left whose default action
// the kernel could pick to end the process mid-job, so a long command takes
// them in order from its signal descriptor; and a write to a closed pipe
// fails with EPIPE instead of ending the process mid-file.
void BlockStopSignals();

// Whether command runs a job that takes SIGINT and SIGTERM itself to end in
// order (sync, upload, download, flash, watch). For any other, the caller
// lets them end it (LetStopSignalsEnd), so that none waits blocked.
bool TakesStopSignals(const std::string& command);

// SIGINT and SIGTERM end the process at once again, as they end any program:
// for a command with nothing to finish in order, whichever thread it starts
// later. A job run later blocks them again before its own thread starts
// (RunInterruptibly). SIGPIPE stays blocked.
void LetStopSignalsEnd();

// Tells the command running under RunInterruptibly that its output is gone
// (a no-op outside one).
void ReportOutputClosed();

// "SIGINT", "SIGTERM" or "SIGPIPE" for the signals a command may be stopped by.
const char* StopSignalName(int signo);

// How a command that signo ended ends: the line that says why, and the exit
// status 130 for SIGINT, 141 for a closed output (SIGPIPE), 1 for SIGTERM.
Failure InterruptedFailure(int signo);

// Runs work (its exit status) on a thread of its own while this thread waits
// for SIGINT, SIGTERM or a closed output. At the first of them cancel runs
// here; once the work has ended (or the wind-down time is over) stopped(signo)
// says so and gives the exit status. The work's own status otherwise. A
// signal that came before, while they were blocked, is taken at once.
int RunInterruptibly(const std::function<int()>& work, const std::function<void()>& cancel,
                     const std::function<int(int signo)>& stopped);

// SIGINT and SIGTERM held back while an object of this lives (and work that
// must not be cut, a firmware update, runs): a ring stopped in the middle of
// its image would stay in its boot loader.
class DeferredStop {
public:
    DeferredStop();
    ~DeferredStop();
    DeferredStop(const DeferredStop&) = delete;
    DeferredStop& operator=(const DeferredStop&) = delete;
    // The signal that came meanwhile (taken, so it ends nothing later); 0
    // for none.
    int Taken();

private:
    sigset_t held_{};
    sigset_t before_{};
};

} // namespace korvi
