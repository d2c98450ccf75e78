#include "cli/interruption.h"

#include "cli/cli_texts.h"
#include "cli/signal_run.h"
#include "platform/unique_fd.h"

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace korvi {

void BlockStopSignals() {
    const sigset_t set = SignalSet({SIGINT, SIGTERM, SIGPIPE});
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool TakesStopSignals(const std::string& command) {
    for (const char* job : {"sync", "upload", "download", "flash", "watch"})
        if (command == job) return true;
    return false;
}

void LetStopSignalsEnd() {
    const sigset_t set = SignalSet({SIGINT, SIGTERM});
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void ReportOutputClosed() {
    // Blocked everywhere, so it waits for the signal descriptor of the
    // command's run; without one it stays pending and harms nothing.
    ::kill(::getpid(), SIGPIPE);
}

const char* StopSignalName(int signo) {
    return signo == SIGINT ? "SIGINT" : signo == SIGPIPE ? "SIGPIPE" : "SIGTERM";
}

Failure InterruptedFailure(int signo) {
    const int status = signo == SIGINT ? 130 : signo == SIGPIPE ? 141 : 1;
    if (signo == SIGPIPE) return {CliText(CliTextId::StoppedOutputClosed), status};
    return {FormatCliText(CliTextId::StoppedBySignal, {StopSignalName(signo)}), status};
}

DeferredStop::DeferredStop() : held_(SignalSet({SIGINT, SIGTERM})) {
    pthread_sigmask(SIG_BLOCK, &held_, &before_);
}

DeferredStop::~DeferredStop() {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

int DeferredStop::Taken() {
    int taken = 0;
    const timespec now{};
    for (int signo; (signo = sigtimedwait(&held_, nullptr, &now)) > 0;)
        taken = signo;
    return taken;
}

int RunInterruptibly(const std::function<int()>& work, const std::function<void()>& cancel,
                     const std::function<int(int signo)>& stopped) {
    // Blocked before the work's thread starts (again, for a command that let
    // them end it while it waited for the data folder, export), so that every
    // thread leaves them to the descriptor this one waits on.
    const UniqueFd signals = BlockedSignalDescriptor({SIGINT, SIGTERM, SIGPIPE});
    if (!signals.IsOpen()) {
        LetStopSignalsEnd(); // not to be taken: their default actions end it
        return work();
    }

    int status = 0;
    SignalRun run;
    run.signals = signals.Get();
    run.work = [&] { status = work(); };
    run.cancel = cancel;
    int caught = 0;
    run.caught = &caught;
    run.abandon = [&] { return stopped(caught); };
    if (RunUntilSignal(run)) return stopped(caught);
    return status;
}

} // namespace korvi
