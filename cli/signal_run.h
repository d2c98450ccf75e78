// Work on a thread of its own while the calling thread waits for SIGTERM or
// SIGINT, so that a signal is taken at once whatever the work waits for (a
// ring that does not answer, a service that does not reply).
#pragma once

#include "platform/unique_fd.h"

#include <csignal>
#include <functional>
#include <initializer_list>

namespace korvi {

// How long cancelled work may take to end before the process ends without
// it: a stop must be over within 2 s (systemd's stop, a user's Ctrl+C), with
// room left for the last line.
inline constexpr long kWindDownMs = 1500;

struct SignalRun {
    int signals = -1; // the signal descriptor (signalfd) of SIGTERM and SIGINT
    std::function<void()> work;
    // At the first signal, on the calling thread: tells the work to stop.
    std::function<void()> cancel;
    // Where the number of the signal that came is put (may be null).
    int* caught = nullptr;
    // The work has not ended kWindDownMs after the cancel: says what must be
    // said last and gives the exit status. The process then ends at once with
    // it, the work's thread with it: no destructor runs, so that thread
    // touches nothing freed.
    std::function<int()> abandon;
    // Looked after while the work runs: a descriptor to wait on too (-1 for
    // none) with what reads it, and something done every tickMs (-1: never).
    int fd = -1;
    std::function<void()> onReadable;
    long tickMs = -1;
    std::function<void()> onTick;
};

// The set of the given signals.
sigset_t SignalSet(std::initializer_list<int> signals);

// Blocks the signals in this thread (and so in every thread it starts
// later) and gives a descriptor that reads them; not open when none can be
// had. Call before any thread that must leave them to it starts.
UniqueFd BlockedSignalDescriptor(std::initializer_list<int> signals);

// Runs the work to its end, or to the end of the process (see abandon);
// true when a signal came.
bool RunUntilSignal(const SignalRun& run);

} // namespace korvi
