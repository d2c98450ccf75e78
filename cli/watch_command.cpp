// korvi-cli watch: waits for the dock, syncs when it comes with a ring in it
// (a dock without one is asked again until one is there), waits for it to go,
// and syncs again at every plug-in, until SIGTERM or SIGINT. A plug-in whose
// sync failed is synced again after a back-off. An upload the service did not
// take is tried again every retry interval, dock or no dock: the data files
// stay in the data folder meanwhile and nothing is pulled from the ring again
// for it; while more files wait than one upload takes, the next goes at once.
#include "cli/cli_texts.h"
#include "cli/cloud_session.h"
#include "cli/commands.h"
#include "cli/failure_lines.h"
#include "cli/job_handle.h"
#include "cli/printer_gate.h"
#include "cli/replug_evidence.h"
#include "cli/signal_run.h"
#include "cli/sync_printer.h"
#include "cloud/upload_package.h"
#include "dock/dock_discovery.h"
#include "dock/ring_link.h"
#include "platform/event.h"
#include "platform/ini_file.h"
#include "platform/udev_monitor.h"
#include "platform/unique_fd.h"
#include "shell/paths.h"
#include "shell/text.h"
#include "shell/user_texts.h"
#include "sync/analysis_upload.h"
#include "sync/history_keeper.h"
#include "sync/sync_job.h"
#include "sync/upload_job.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <vector>

namespace korvi {

namespace {

using Clock = std::chrono::steady_clock;

// How often a dock named by a path is looked for: a link or a port given
// with --port may come and go without a udev event.
constexpr long kPathPollMs = 1000;

// The back-off before a failed sync of the same plug-in is tried again: it
// doubles after every failure up to the longest.
constexpr Clock::duration kFirstBackOff = std::chrono::seconds(30);
constexpr Clock::duration kLongestBackOff = std::chrono::minutes(10);

// The gate waits this long at most for a report under way before the last
// line of a stop that did not wait for its work.
constexpr long kGateCloseMs = 200;

// How many data files wait in the data folder for an upload.
size_t WaitingDataFiles() {
    CollectedFiles files;
    CollectDataFiles(DataPath(), files);
    size_t count = 0;
    for (const auto& [folder, entries] : files)
        count += entries.size();
    return count;
}

class Watcher {
public:
    Watcher(const WatchOptions& options, const CliContext& context, bool portGiven, int signals)
        : printer_(*context.printer), gate_(printer_), port_(context.port), portGiven_(portGiven),
          verbose_(context.verbose), signals_(signals),
          retry_(std::chrono::seconds(options.retrySeconds)) {
        hotPlug_ = monitor_.Open();
    }

    int Run() {
        std::string dock; // the port of the dock there, while it stays
        bool waitingSaid = false, noRingSaid = false, busySaid = false;
        // Files an earlier run left (the service was down, watch was
        // stopped) go without waiting for a plug-in.
        uploadPending_ = WaitingDataFiles() > 0;
        nextRetry_ = Clock::now();
        for (;;) {
            bool polled = false;
            const std::string port = CurrentPort(polled);
            if (!dock.empty() && (port != dock || evidence_.Replugged())) {
                Say("removed", CliText(CliTextId::WatchDockRemoved), {TextField("port", dock)});
                dock.clear();
                waitingSaid = false;
            }
            if (dock.empty() && !port.empty()) {
                dock = port;
                NewPlugIn();
                noRingSaid = false;
                Say("dock", FormatCliText(CliTextId::WatchDockAt, {port}),
                    {TextField("port", port)});
            }
            if (!dock.empty() && SyncDue()) {
                std::vector<NodeHolder> holders;
                const DockLook look = LookAtDock(dock, holders);
                if (look == DockLook::Ring) {
                    busySaid = false;
                    if (!Sync(dock)) break;
                    continue; // the dock may have gone, or come again, while it synced
                }
                if (look == DockLook::Busy) {
                    // Another program's job has the ring: looked at again
                    // once it may have ended, not synced over it.
                    if (!busySaid)
                        Say("dock-busy",
                            WideToUtf8(FormatText(TextId::WaitingForDock, {HoldersText(holders)})),
                            {TextField("holders", WideToUtf8(HoldersText(holders)))});
                    busySaid = true;
                } else {
                    if (!noRingSaid) Say("no-ring", CliText(CliTextId::WatchNoRing));
                    noRingSaid = true;
                }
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
            if (uploadPending_) timeoutMs = Sooner(timeoutMs, nextRetry_);
            if (!dock.empty() && syncWanted_) timeoutMs = Sooner(timeoutMs, resyncAt_);
            if (!Wait(timeoutMs)) break;
        }
        return printer_.Finish({});
    }

private:
    // The time-out of a wait: timeoutMs (-1: none), or less when that comes
    // sooner.
    static long Sooner(long timeoutMs, Clock::time_point when) {
        const long untilThen =
            std::max(0L, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               when - Clock::now())
                                               .count()));
        return timeoutMs < 0 ? untilThen : std::min(timeoutMs, untilThen);
    }

    // A dock plugged in: synced at once, and a failure is tried again after
    // the first back-off.
    void NewPlugIn() {
        syncWanted_ = true;
        resyncAt_ = Clock::now();
        backOff_ = kFirstBackOff;
        evidence_ = ReplugEvidence();
    }
    bool SyncDue() const { return syncWanted_ && Clock::now() >= resyncAt_; }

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

    enum class DockLook { Ring, NoRing, Busy };
    // Whether the dock at port holds a ring. A dock that does not answer (a
    // ring in its boot loader, too) is left to the sync, which tells what
    // went wrong; a port another program holds is no answer yet.
    static DockLook LookAtDock(const std::string& port, std::vector<NodeHolder>& holders) {
        const RingAnswer answer = AskRing(port);
        if (answer.access == PortAccess::Busy) {
            holders = answer.holders;
            return DockLook::Busy;
        }
        if (!answer.Answered() || answer.bootLoader || !answer.infoAnswered) return DockLook::Ring;
        return answer.info.ringPresent != 0 ? DockLook::Ring : DockLook::NoRing;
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
        // Whatever the events say, the port is looked for again: take them all.
        if (fds[1].revents & POLLIN) TakeUdevEvents();
        return true;
    }

    // Reads every udev event there is, telling them to the evidence of a
    // re-plug while a sync has the dock.
    void TakeUdevEvents() {
        if (!hotPlug_) return;
        pollfd udev{monitor_.Fd(), POLLIN, 0};
        while (::poll(&udev, 1, 0) > 0 && (udev.revents & POLLIN)) {
            const UsbEvent event = monitor_.Read();
            if (syncing_) evidence_.OnUdevEvent(event);
        }
    }

    // Runs work on a thread of its own, cancel at a signal. While a sync
    // runs (lookAtPort) the dock is watched for a re-plug. False when a
    // signal ended it.
    bool RunWork(const std::function<void()>& work, const std::function<void()>& cancel,
                 bool lookAtPort) {
        SignalRun run;
        run.signals = signals_;
        run.work = work;
        run.cancel = cancel;
        run.abandon = [this] {
            // The work is left running: the gate keeps it from printing
            // after the last line.
            if (!gate_.Close(kGateCloseMs)) return 0;
            return printer_.Finish({});
        };
        if (hotPlug_) {
            run.fd = monitor_.Fd();
            run.onReadable = [this] { TakeUdevEvents(); };
        }
        if (lookAtPort) {
            run.tickMs = kPathPollMs;
            run.onTick = [this] { evidence_.Look(); };
        }
        syncing_ = lookAtPort;
        const bool signalled = RunUntilSignal(run);
        TakeUdevEvents(); // those that came as it ended
        syncing_ = false;
        return !signalled;
    }

    // The sync of korvi-cli sync; false when a signal ended it.
    bool Sync(const std::string& port) {
        Say("syncing", CliText(CliTextId::WatchSyncing));
        printer_.ClearServiceState();
        evidence_.Begin(port);
        Settings settings;
        std::optional<Failure> notSignedIn;
        SyncResult result;
        JobHandle<SyncJob> handle;
        Event homeAbort(false, true);
        const bool ended = RunWork(
            [&] {
                notSignedIn = LoadSession(settings);
                if (notSignedIn) return;
                SyncRequest request;
                request.devicePath = port;
                request.alarms = settings.alarms;
                request.session = settings.session;
                request.serverBaseUrl = settings.serverBaseUrl;
                request.finishDelayMs = 0; // no button to give back
                request.requestHome = [&] { PrintHomeSummary(settings, &homeAbort); };
                SyncJob job(std::move(request));
                if (handle.Begin(job)) result = job.Run(gate_);
                handle.End();
            },
            [&] {
                homeAbort.Set();
                handle.Cancel();
            },
            true);
        if (!ended || result.cancelled) return false;
        if (notSignedIn) {
            PrintNotSignedIn(*notSignedIn, printer_);
            SayFailure("sync-failed", CliTextId::WatchSyncFailed, notSignedIn->line);
            BackOff();
            return true;
        }
        PlanUploadRetry(result.upload, true);
        if (result.ringInBootLoader) {
            // Trying again changes nothing: an update repairs it, and the
            // line says which. The next plug-in is synced again.
            syncWanted_ = false;
            SayFailure("ring-in-boot-loader", CliTextId::WatchSyncFailed,
                       RingInBootLoaderFailure().line);
            return true;
        }
        if (result.Succeeded()) {
            syncWanted_ = false;
            backOff_ = kFirstBackOff;
            Say("synced", CliText(CliTextId::WatchSynced));
            return true;
        }
        // An upload alone that failed is tried again by itself: the ring
        // has given what it had.
        if (result.RingStepsSucceeded() && result.upload == UploadOutcome::Failed)
            syncWanted_ = false;
        else
            BackOff();
        SayFailure("sync-failed", CliTextId::WatchSyncFailed,
                   SyncFailure(result, printer_, port, settings.serverBaseUrl).line);
        return true;
    }

    // The home summary, from the work's thread: abort ends the wait for the
    // service, and the gate is held only to print.
    // The home summary is fetched for the window (home.dat) after every
    // analysis; its health figures are printed only with -v, since watch's
    // output goes to the journal, outside the private data folder.
    // A summary that did not come, or that the history could not take, is
    // said, as by korvi-cli sync.
    void PrintHomeSummary(const Settings& settings, Event* abort) {
        HomeReply reply;
        HistoryWrite written;
        NetOutcome failed;
        if (!FetchHome(settings, reply, abort, &written, &failed)) {
            gate_.Use([&](CliPrinter& printer) { PrintHomeNotFetched(failed, printer); });
            return;
        }
        gate_.Use([&](CliPrinter& printer) {
            if (verbose_) PrintHome(reply, printer);
            PrintHistoryNotWritten(written, printer);
        });
    }

    // The same plug-in is synced again after the back-off, which doubles.
    void BackOff() {
        resyncAt_ = Clock::now() + backOff_;
        backOff_ = std::min(backOff_ * 2, kLongestBackOff);
    }

    // After an upload: the files that still wait are tried again, at once
    // while each upload takes some (one takes at most ten), else after the
    // retry interval. progressed: the upload took files.
    void PlanUploadRetry(UploadOutcome outcome, bool progressed) {
        if (outcome == UploadOutcome::NotRun || outcome == UploadOutcome::Cancelled) return;
        const bool taken = outcome == UploadOutcome::Analysed;
        uploadPending_ = outcome == UploadOutcome::Failed || (taken && WaitingDataFiles() > 0);
        nextRetry_ = taken && progressed ? Clock::now() : Clock::now() + retry_;
    }

    // The upload alone, of the data files an earlier sync kept; false when
    // a signal ended it.
    bool RetryUpload() {
        Say("retrying", CliText(CliTextId::WatchRetrying));
        printer_.ClearServiceState();
        nextRetry_ = Clock::now() + retry_;
        const size_t waitingBefore = WaitingDataFiles();
        Settings settings;
        std::optional<Failure> notSignedIn;
        SyncResult result;
        JobHandle<UploadJob> handle;
        Event homeAbort(false, true);
        const bool ended = RunWork(
            [&] {
                notSignedIn = LoadSession(settings);
                if (notSignedIn) return;
                UploadRequest request;
                request.upload.session = settings.session;
                request.upload.serverBaseUrl = settings.serverBaseUrl;
                request.requestHome = [&] { PrintHomeSummary(settings, &homeAbort); };
                UploadJob job(std::move(request));
                if (handle.Begin(job)) result = job.Run(gate_);
                handle.End();
            },
            [&] {
                homeAbort.Set();
                handle.Cancel();
            },
            false);
        if (!ended || result.cancelled) return false;
        if (notSignedIn) {
            PrintNotSignedIn(*notSignedIn, printer_);
            SayFailure("upload-failed", CliTextId::WatchUploadFailed, notSignedIn->line);
            return true;
        }
        PlanUploadRetry(result.upload, WaitingDataFiles() < waitingBefore);
        if (result.upload == UploadOutcome::Analysed) {
            Say("uploaded", CliText(CliTextId::WatchUploaded));
        } else if (result.upload == UploadOutcome::NoData && !result.dataFolderBusy &&
                   result.lockProblem.empty()) {
            Say("uploaded", CliText(CliTextId::WatchNothingLeft)); // another program sent them
        } else {
            SayFailure("upload-failed", CliTextId::WatchUploadFailed,
                       UploadJobFailure(result, printer_, settings.serverBaseUrl).line);
        }
        return true;
    }

    // text: the line with "%1" for the failure.
    void SayFailure(const std::string& state, CliTextId text, const std::string& failure) {
        Say(state, FormatCliText(text, {failure}), {TextField("error", failure)});
    }

    CliPrinter& printer_;
    PrinterGate gate_;       // the worker's way to the printer
    const std::string port_; // --port's, when given
    const bool portGiven_;
    const bool verbose_; // the home summary's figures are printed
    const int signals_;
    const Clock::duration retry_;
    UsbMonitor monitor_;
    bool hotPlug_ = false;
    bool uploadPending_ = false;
    Clock::time_point nextRetry_;
    // This plug-in's sync: still wanted (not run, or failed), and when.
    bool syncWanted_ = false;
    Clock::time_point resyncAt_;
    Clock::duration backOff_ = kFirstBackOff;
    ReplugEvidence evidence_;
    bool syncing_ = false; // udev's events go to the evidence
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
    // Blocked since main began, before any thread: every thread leaves them
    // to the descriptor the watch waits on.
    const UniqueFd signals = BlockedSignalDescriptor({SIGTERM, SIGINT});
    if (!signals.IsOpen())
        return context.printer->Finish(
            FailedOutcome({CliText(CliTextId::CannotWaitForSignals), 1}));
    return Watcher(options, context, portGiven, signals.Get()).Run();
}

} // namespace korvi
