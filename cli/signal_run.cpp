/*
 * Runs the work on a second thread while the calling thread polls an eventfd for the work's end,
 * the signal descriptor and, if given, one more descriptor. The first signal calls cancel and sets
 * a deadline: work that ends in time is joined, else abandon gives the status the process exits
 * with. The signals must be blocked beforehand, or they would be delivered in the usual way
 * instead of waiting for the descriptor.
 */
#include "cli/signal_run.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace korvi {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until when, at least 0.
int MsUntil(Clock::time_point when) {
    // The cast cuts toward zero: 0.4 ms left gives 0, so a poll may time out just before the
    // moment and the caller must check the clock again.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

sigset_t SignalSet(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : signals)
        sigaddset(&set, signo);
    return set;
}

UniqueFd BlockedSignalDescriptor(std::initializer_list<int> signals) {
    const sigset_t set = SignalSet(signals);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
}

bool RunUntilSignal(const SignalRun& run) {
    UniqueFd done(::eventfd(0, EFD_CLOEXEC));
    if (!done.IsOpen()) {
        run.work();
        return false;
    }
    std::thread worker([&run, &done] {
        run.work();
        const uint64_t one = 1;
        (void)!::write(done.Get(), &one, sizeof one);
    });
    bool signalled = false;
    int extraFd = run.fd; // -1 once it fails
    Clock::time_point giveUpAt;
    Clock::time_point nextTick = Clock::now() + std::chrono::milliseconds(run.tickMs);
    for (;;) {
        int timeoutMs = -1;
        if (signalled)
            timeoutMs = MsUntil(giveUpAt);
        else if (run.tickMs >= 0)
            timeoutMs = MsUntil(nextTick);
        // After the signal only the work's end counts.
        pollfd fds[3] = {{done.Get(), POLLIN, 0},
                         {run.signals, POLLIN, 0},
                         {signalled ? -1 : extraFd, POLLIN, 0}};
        if (::poll(fds, 3, timeoutMs) < 0) {
            if (errno == EINTR) continue;
            break; // the join waits for the work all the same
        }
        // Looked at before the signal: when both are ready in one poll, the work has ended and the
        // result stays false.
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) {
            // Reading takes the signal off the descriptor, else the next poll would return at
            // once. A second signal is read and dropped; it does not move the deadline.
            signalfd_siginfo info{};
            (void)!::read(run.signals, &info, sizeof info);
            if (!signalled) {
                signalled = true;
                if (run.caught) *run.caught = static_cast<int>(info.ssi_signo);
                giveUpAt = Clock::now() + std::chrono::milliseconds(kWindDownMs);
                run.cancel();
            }
            continue;
        }
        if (signalled) {
            if (Clock::now() < giveUpAt) continue;
            const int status = run.abandon();
            // _exit does not write out stdio's buffers, so abandon's last line could be lost
            // without this.
            std::fflush(nullptr);
            ::_exit(status);
        }
        if ((fds[2].revents & POLLIN) && run.onReadable)
            run.onReadable();
        else if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL))
            extraFd = -1; // it would wake the wait for nothing again and again
        if (run.tickMs >= 0 && Clock::now() >= nextTick) {
            if (run.onTick) run.onTick();
            // Counted from the end of onTick, so a slow one is not followed by a burst of late
            // ticks.
            nextTick = Clock::now() + std::chrono::milliseconds(run.tickMs);
        }
    }
    worker.join();
    return signalled;
}

} // namespace korvi
