// korvi-cli watch: waits for the dock, syncs when it comes with a ring in it
// (a dock without one is asked again until one is there), waits for it to go,
// and syncs again at every plug-in, until SIGTERM or SIGINT. An upload
// the service did not take is tried again every retry interval, dock or no
// dock: the data files stay in the data folder meanwhile and nothing is pulled
// from the ring again for it.
#include "cli/cli_texts.h"
#include "cli/cloud_session.h"
#include "cli/commands.h"
#include "cli/failure_lines.h"
#include "cli/sync_printer.h"
#include "dock/dock_discovery.h"
#include "dock/ring_link.h"
#include "platform/event.h"
#include "platform/ini_file.h"
#include "platform/udev_monitor.h"
#include "platform/unique_fd.h"
#include "shell/paths.h"
#include "shell/text.h"
#include "sync/analysis_upload.h"
#include "sync/sync_job.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvi {

namespace {

using Clock = std::chrono::steady_clock;

// How often a dock named by a path is looked for: a link or a port given
// with --port may come and go without a udev event.
constexpr long kPathPollMs = 1000;

// Runs work on a thread of its own while this one waits for SIGTERM/SIGINT
// on the signal descriptor. A signal calls cancel; the work still runs to
// its end (a sync stops between frames, never inside a data file). True when
// a signal came.
bool RunUntilSignal(int signals, const std::function<void()>& work,
                    const std::function<void()>& cancel) {
    UniqueFd done(::eventfd(0, EFD_CLOEXEC));
    if (!done.IsOpen()) {
        work();
        return false;
    }
    std::thread worker([&work, &done] {
        work();
        const uint64_t one = 1;
        (void)!::write(done.Get(), &one, sizeof one);
    });
    bool signalled = false;
    for (;;) {
        pollfd fds[2] = {{done.Get(), POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break; // join waits for the work all the same
        }
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            (void)!::read(signals, &info, sizeof info);
            if (!signalled) cancel();
            signalled = true;
        }
    }
    worker.join();
    return signalled;
}

class Watcher {
public:
    Watcher(const WatchOptions& options, const CliContext& context, bool portGiven, int signals)
        : printer_(*context.printer), port_(context.port), portGiven_(portGiven), signals_(signals),
          retry_(std::chrono::seconds(options.retrySeconds)) {
        hotPlug_ = monitor_.Open();
    }

    int Run() {
        std::string dock;    // the port of the dock there, while it stays
        bool synced = false; // this plug-in's sync has run
        bool waitingSaid = false, noRingSaid = false;
        for (;;) {
            bool polled = false;
            const std::string port = CurrentPort(polled);
            if (!dock.empty() && port != dock) {
                Say("removed", CliText(CliTextId::WatchDockRemoved), {TextField("port", dock)});
                dock.clear();
                waitingSaid = false;
            }
            if (dock.empty() && !port.empty()) {
                dock = port;
                synced = noRingSaid = false;
                Say("dock", FormatCliText(CliTextId::WatchDockAt, {port}),
                    {TextField("port", port)});
            }
            if (!dock.empty() && !synced) {
                if (RingInDock(dock)) {
                    synced = true;
                    if (!Sync(dock)) break;
                    continue; // the dock may have gone while it synced
                }
                if (!noRingSaid) Say("no-ring", CliText(CliTextId::WatchNoRing));
                noRingSaid = true;
                polled = true; // the dock tells of a ring only when asked
            }
            if (dock.empty() && !waitingSaid) {
                Say("waiting", CliText(CliTextId::WatchWaiting));
                waitingSaid = true;
            }
            if (uploadPending_ && Clock::now() >= nextRetry_) {
                if (!RetryUpload()) break;
                continue;
            }
            long timeoutMs = polled ? kPathPollMs : -1;
            if (uploadPending_) {
                const long untilRetry = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextRetry_ - Clock::now())
                        .count());
                const long retryMs = std::max(0L, untilRetry);
                timeoutMs = timeoutMs < 0 ? retryMs : std::min(timeoutMs, retryMs);
            }
            if (!Wait(timeoutMs)) break;
        }
        return printer_.Finish({});
    }

private:
    // The dock's port now, empty when there is none; polled: whether it is
    // a path that must be looked at again (no udev event tells of it).
    std::string CurrentPort(bool& polled) const {
        if (portGiven_) {
            polled = true;
            struct stat st {};
            return ::stat(port_.c_str(), &st) == 0 ? port_ : std::string();
        }
        // Read each time: the setting may change while watch runs.
        const std::string configured =
            WideToUtf8(ReadIniValue(DataPath("setting.ini"), L"Setting", L"Dock"));
        polled = !configured.empty() || !hotPlug_;
        return DockPortFor(configured);
    }

    // Whether the dock at port holds a ring. A dock that does not answer is
    // left to the sync, which tells what went wrong.
    static bool RingInDock(const std::string& port) {
        RingLink ring(port);
        DeviceInfo info;
        return ring.GetDeviceInfo(info).empty() || info.ringPresent != 0;
    }

    // One line per event; state is the name scripts read in --json.
    void Say(const std::string& state, const std::string& line, std::vector<Field> fields = {}) {
        fields.insert(fields.begin(), TextField("state", state));
        printer_.Record("watch", fields, line);
    }

    // Waits for a udev event, the time-out or a signal; false on a signal.
    bool Wait(long timeoutMs) {
        pollfd fds[2] = {{signals_, POLLIN, 0}, {hotPlug_ ? monitor_.Fd() : -1, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(timeoutMs)) < 0) return true; // EINTR: look again
        if (fds[0].revents & POLLIN) return false;
        if (fds[1].revents & POLLIN) {
            // Whatever the events say, the port is looked for again: take them all.
            pollfd udev{monitor_.Fd(), POLLIN, 0};
            do {
                monitor_.Read();
            } while (::poll(&udev, 1, 0) > 0 && (udev.revents & POLLIN));
        }
        return true;
    }

    // The sync of korvi-cli sync; false when a signal ended it.
    bool Sync(const std::string& port) {
        Say("syncing", CliText(CliTextId::WatchSyncing));
        printer_.ClearServiceState();
        Settings settings;
        if (!LoadSession(settings, printer_)) {
            SayFailure("sync-failed", CliTextId::WatchSyncFailed, NotSignedInFailure().line);
            return true;
        }
        SyncRequest request;
        request.devicePath = port;
        request.alarms = settings.alarms;
        request.session = settings.session;
        request.serverBaseUrl = settings.serverBaseUrl;
        request.finishDelayMs = 0; // no button to give back
        request.requestHome = [&settings, this] { FetchAndPrintHome(settings, printer_); };
        SyncJob job(std::move(request));
        SyncResult result;
        if (RunUntilSignal(
                signals_, [&] { result = job.Run(printer_); }, [&job] { job.Cancel(); }) ||
            result.cancelled)
            return false;
        // A failed upload left the data files in the data folder for the next try.
        uploadPending_ = result.upload == UploadOutcome::Failed;
        nextRetry_ = Clock::now() + retry_;
        if (result.Succeeded())
            Say("synced", CliText(CliTextId::WatchSynced));
        else
            SayFailure("sync-failed", CliTextId::WatchSyncFailed,
                       SyncFailure(result, printer_, port, settings.serverBaseUrl).line);
        return true;
    }

    // The upload alone, of the data files an earlier sync kept; false when
    // a signal ended it.
    bool RetryUpload() {
        Say("retrying", CliText(CliTextId::WatchRetrying));
        printer_.ClearServiceState();
        nextRetry_ = Clock::now() + retry_;
        Settings settings;
        if (!LoadSession(settings, printer_)) {
            SayFailure("upload-failed", CliTextId::WatchUploadFailed, NotSignedInFailure().line);
            return true;
        }
        AnalysisUploadRequest request;
        request.session = settings.session;
        request.serverBaseUrl = settings.serverBaseUrl;
        std::atomic<bool> cancel{false};
        Event endWait(false, true);
        UploadOutcome outcome = UploadOutcome::NotRun;
        if (RunUntilSignal(
                signals_, [&] { outcome = RunAnalysisUpload(request, cancel, &endWait, printer_); },
                [&cancel, &endWait] {
                    cancel = true;
                    endWait.Set();
                }))
            return false;
        uploadPending_ = outcome == UploadOutcome::Failed;
        nextRetry_ = Clock::now() + retry_;
        if (outcome == UploadOutcome::Analysed) {
            FetchAndPrintHome(settings, printer_);
            Say("uploaded", CliText(CliTextId::WatchUploaded));
        } else if (outcome == UploadOutcome::NoData) {
            Say("uploaded", CliText(CliTextId::WatchNothingLeft)); // another program sent them
        } else {
            SayFailure("upload-failed", CliTextId::WatchUploadFailed,
                       UploadFailure(printer_, settings.serverBaseUrl, false).line);
        }
        return true;
    }

    // text: the line with "%1" for the failure.
    void SayFailure(const std::string& state, CliTextId text, const std::string& failure) {
        Say(state, FormatCliText(text, {failure}), {TextField("error", failure)});
    }

    CliPrinter& printer_;
    const std::string port_; // --port's, when given
    const bool portGiven_;
    const int signals_;
    const Clock::duration retry_;
    UsbMonitor monitor_;
    bool hotPlug_ = false;
    bool uploadPending_ = false;
    Clock::time_point nextRetry_;
};

} // namespace

bool ParseWatchArgs(const std::vector<std::string>& args, WatchOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--retry" || i + 1 >= args.size()) return false;
        const std::string& text = args[++i];
        char* end = nullptr;
        errno = 0;
        const long seconds = std::strtol(text.c_str(), &end, 10);
        if (errno != 0 || end == text.c_str() || *end != '\0' || seconds < 1 || seconds > 86400)
            return false;
        options.retrySeconds = seconds;
    }
    return true;
}

int RunWatch(const WatchOptions& options, const CliContext& context, bool portGiven) {
    // Blocked before any thread starts, so every thread leaves them to the
    // descriptor the watch waits on.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    UniqueFd signals(::signalfd(-1, &set, SFD_CLOEXEC));
    if (!signals.IsOpen())
        return context.printer->Finish(
            FailedOutcome({CliText(CliTextId::CannotWaitForSignals), 1}));
    return Watcher(options, context, portGiven, signals.Get()).Run();
}

} // namespace korvi
