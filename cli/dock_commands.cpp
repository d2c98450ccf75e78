#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "cli/data_folder_lock.h"
#include "cli/failure_lines.h"
#include "cli/interruption.h"
#include "cli/sync_printer.h"
#include "dock/dock_result.h"
#include "dock/firmware_update.h"
#include "dock/flash_link.h"
#include "dock/ring_link.h"
#include "dock/ring_session.h"
#include "platform/unicode.h"
#include "shell/alarm.h"
#include "shell/data_lock.h"
#include "shell/paths.h"
#include "shell/text.h"
#include "shell/user_texts.h"
#include "sync/journal_placer.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace korvi {

namespace {

const char* ModeName(uint32_t tag) {
    return tag == kModeBootLoader ? "AAAA" : tag == kModeApplication ? "BBBB" : "unknown";
}

// The end of a ring command: its result line and exit status, and on a
// failure the line that says why and what to do.
int FinishRingCommand(CliPrinter& printer, int code, const Failure& failure,
                      bool noDataIsSuccess = false) {
    // DOCK_NO_DATA is a success only for a caller that asks for it, as Download does. The outcome
    // still carries that code, so the two kinds of success can be told apart.
    const bool ok = code == DOCK_OK || (noDataIsSuccess && code == DOCK_NO_DATA);
    CliOutcome outcome = ok ? CliOutcome{} : FailedOutcome(failure);
    outcome.hasCode = true;
    outcome.code = code;
    return printer.Finish(outcome);
}

// Builds the failure from the link's path and open error even when the code is a success; the
// overload above then drops it.
int FinishRingCommand(CliPrinter& printer, int code, const RingLink& ring,
                      bool noDataIsSuccess = false) {
    return FinishRingCommand(
        printer, code, RingFailure(code, ring.DevicePath(), ring.port.openError), noDataIsSuccess);
}

// A request the ring did not answer at all may have gone to its boot loader,
// or its reply to another program on the line: said as such.
int FinishRingStep(CliPrinter& printer, int code, RingLink& ring) {
    if (code == DOCK_READ_FAILED) return FinishRingCommand(printer, code, UnansweredFailure(ring));
    return FinishRingCommand(printer, code, ring);
}

int RunRingCommand(const std::string& command, const std::vector<std::string>& args, RingLink& ring,
                   CliPrinter& printer);

// What korvi-cli says at each stage of a firmware update (on standard error
// outside --json).
void PrintStage(CliPrinter& printer, FirmwareStage stage, const FirmwareUpdate& update) {
    std::string text;
    const char* name = nullptr;
    switch (stage) {
    case FirmwareStage::EnteringFlashMode:
        text = CliText(CliTextId::CheckingMode);
        name = "checking-mode";
        break;
    case FirmwareStage::Starting:
        // Known only once the mode was asked: a ring left in its boot loader
        // by an interrupted update is written again without the switch.
        text = CliText(update.Repairing() ? CliTextId::Repairing : CliTextId::InFlashMode);
        name = update.Repairing() ? "repairing" : "flash-mode";
        break;
    case FirmwareStage::Writing:
        text = FormatCliText(CliTextId::WritingBlocks, {std::to_string(update.Link().blockCount)});
        name = "writing";
        break;
    case FirmwareStage::Verifying:
        text = CliText(CliTextId::Verifying);
        name = "verifying";
        break;
    case FirmwareStage::Restarting:
        text = CliText(CliTextId::Restarting);
        name = "restarting";
        break;
    default:
        // Other stages print nothing, which also keeps a null name from reaching the printer.
        return;
    }
    printer.Stage(name, text, text, stderr);
}

// Why the image at path cannot be flashed.
std::string ImageFailure(ImageFault fault, const std::string& path) {
    switch (fault) {
    case ImageFault::Unreadable:
    case ImageFault::Truncated:
        return FormatCliText(CliTextId::ImageUnusable, {path});
    case ImageFault::TooLarge:
        return FormatCliText(CliTextId::ImageTooLarge, {path});
    case ImageFault::NotApplication:
        return FormatCliText(CliTextId::ImageNotApplication, {path});
    case ImageFault::NoWholeBlock:
        return FormatCliText(CliTextId::ImageNoWholeBlock, {path});
    default:
        return CliText(CliTextId::ImageNotLoaded);
    }
}

// Why an update that ran ended, and what to do.
Failure UpdateFailure(const FirmwareUpdate& update, const std::string& port) {
    const FirmwareUpdateResult& result = update.Result();
    if (result.refusal == FlashRefusal::NoRing)
        return {FormatCliText(CliTextId::FlashNoRing, {port}), 1};
    if (result.refusal == FlashRefusal::Downgrade)
        return {FormatCliText(CliTextId::FlashDowngrade,
                              {std::to_string(update.Link().romVersion >> 1),
                               std::to_string(update.RingInfo().version >> 1)}),
                1};
    if (result.dockDisconnected) return {CliText(CliTextId::FlashDockDisconnected), 1};
    // The restart's check: what the ring runs now says why it is no update.
    switch (result.restartCheck) {
    case RestartCheck::OtherVersion:
        return {FormatCliText(CliTextId::FlashRestartedOtherVersion,
                              {std::to_string(result.restartedVersion >> 1),
                               std::to_string(result.imageVersion >> 1)}),
                1};
    case RestartCheck::BootLoader:
        return {FormatCliText(CliTextId::FlashRestartedInBootLoader, {port}), 1};
    case RestartCheck::NoAnswer:
        return {FormatCliText(CliTextId::FlashRestartNoVersion, {port}), 1};
    default:
        break;
    }
    return FlashFailure(result.code, port, result.openError);
}

int Flash(CliPrinter& printer, const std::string& port, const FlashOptions& options,
          int dockWaitMs) {
    FirmwareUpdate update(port); // one port for the whole update
    update.dockWait.waitMs = dockWaitMs;
    update.dockWait.waiting = [&printer](const std::vector<NodeHolder>& holders) {
        printer.Notice(WideToUtf8(FormatText(TextId::WaitingForDock, {HoldersText(holders)})));
    };
    if (!update.Load(options.imagePath)) {
        const int code = update.Result().code;
        return FinishRingCommand(
            printer, code, Failure{ImageFailure(update.Result().imageFault, options.imagePath), 1});
    }
    update.allowDowngrade = options.allowDowngrade;
    update.onStage = [&](FirmwareStage stage) { PrintStage(printer, stage, update); };
    update.progress = [&printer](int64_t blocks, int64_t total) {
        printer.Progress("flash", blocks * kBlockBytes, total * kBlockBytes);
    };
    FirmwareUpdateResult result;
    {
        DeferredStop deferred;
        result = update.RunToEnd();
        if (const int signo = deferred.Taken())
            printer.Notice(
                FormatCliText(CliTextId::FlashFinishedBeforeStop, {StopSignalName(signo)}));
    }
    return FinishRingCommand(printer, result.code, UpdateFailure(update, port));
}

// One data file, to its end or to a signal or a closed output: then the ring
// is told to stop and the unfinished file is gone before the process ends.
// Runs in the command's ring session, under the ring steps' lock.
int Download(RingLink& ring, CliPrinter& printer, const std::atomic<bool>& cancel) {
    // The data folder's lock is held only while the file goes into place.
    auto placing = std::make_shared<PlacerState>();
    PlacerOptions options;
    options.dataFolder = DataPath();
    options.cancel = &cancel;
    options.waiting = [&printer] { printer.Notice(CliText(CliTextId::WaitingForOtherSync)); };
    ring.placer = MakeJournalPlacer(options, placing);
    if (ring.StopStrayTransfer()) printer.Notice(CliText(CliTextId::StoppedStrayTransfer));
    ring.port.progress = [&printer](int64_t done, int64_t total) {
        printer.Progress("download", done, total);
    };
    const int result = ring.DownloadDataFile(cancel);
    ring.port.progress = nullptr;
    ring.placer = nullptr;
    if (cancel) {
        ring.StopTransfer(); // it may be sending still
        return 0;            // the signal's line and status follow
    }
    if (result == DOCK_OK && !ring.lastDataFile.empty())
        printer.Record("file", {TextField("path", ring.lastDataFile)},
                       "file: " + ring.lastDataFile);
    if (placing->folderBusy || !placing->lockProblem.empty())
        return printer.Finish(
            FailedOutcome(DataFolderFailure(placing->folderBusy, placing->lockProblem)));
    if (!ring.storeFailedIn.empty())
        return FinishRingCommand(printer, result,
                                 StoreFailure(ring.storeFailedIn, ring.storeFailure));
    if (result == DOCK_READ_FAILED)
        return FinishRingCommand(printer, result, UnansweredFailure(ring));
    return FinishRingCommand(printer, result, ring, true);
}

} // namespace

bool ParseFlashArgs(const std::vector<std::string>& args, FlashOptions& options) {
    // The option may stand before or after the image: "a.bin --allow-downgrade" is accepted. A
    // second path, an empty argument or any other one starting with "--" makes the whole line
    // invalid, and options may then be partly filled.
    for (const std::string& arg : args) {
        if (arg == "--allow-downgrade")
            options.allowDowngrade = true;
        else if (options.imagePath.empty() && !arg.empty() && arg.rfind("--", 0) != 0)
            options.imagePath = arg;
        else
            return false;
    }
    return !options.imagePath.empty();
}

int RunDockCommand(const std::string& command, const std::vector<std::string>& args,
                   const CliContext& context) {
    CliPrinter& printer = *context.printer;
    if (command == "flash") {
        FlashOptions options;
        if (!ParseFlashArgs(args, options)) return 2;
        return Flash(printer, context.port, options, context.dockWaitMs);
    }
    RingLink ring(context.port);
    // The port is the command's from its first request to its last; a
    // dock another program holds is waited for (a signal ends the wait).
    std::atomic<bool> cancel{false};
    DockWait wait;
    wait.waitMs = context.dockWaitMs;
    wait.cancel = &cancel;
    wait.waiting = [&printer](const std::vector<NodeHolder>& holders) {
        printer.Notice(WideToUtf8(FormatText(TextId::WaitingForDock, {HoldersText(holders)})));
    };
    return RunInterruptibly(
        [&] {
            // Another program's sync of this folder's ring is waited for,
            // before the port: a sync takes them in that order too.
            FileLock ringSteps;
            if (command == "download") {
                const FileLock::Result locked = LockRingSteps(
                    ringSteps, DataPath(),
                    [&printer] { printer.Notice(CliText(CliTextId::WaitingForOtherSync)); },
                    &cancel);
                if (locked == FileLock::Result::Cancelled) return 0; // the signal's line follows
                if (locked != FileLock::Result::Locked)
                    return printer.Finish(FailedOutcome(DataFolderFailure(
                        locked == FileLock::Result::TimedOut, std::strerror(ringSteps.Error()))));
            }
            RingSession session(ring, wait);
            if (session.Open().cancelled) return 0; // the signal's line follows
            if (!session.Opened()) return FinishRingCommand(printer, DOCK_OPEN_FAILED, ring);
            ring.port.cancel = &cancel; // every wait for the ring ends at a signal
            const int status = command == "download" ? Download(ring, printer, cancel)
                                                     : RunRingCommand(command, args, ring, printer);
            ring.port.cancel = nullptr;
            return cancel ? 0 : status;
        },
        [&] { cancel = true; },
        [&](int signo) { return printer.Finish(FailedOutcome(InterruptedFailure(signo))); });
}

namespace {

int RunRingCommand(const std::string& command, const std::vector<std::string>& args, RingLink& ring,
                   CliPrinter& printer) {
    if (command == "info") {
        // A reply that did not come is no value: nothing is printed for it.
        const RingIdentity id = ring.GetDeviceInfo();
        if (!id.Whole()) return printer.Finish(FailedOutcome(UnansweredFailure(ring)));
        const int version = id.info.version >> 1;
        printer.Record("info",
                       {TextField("name", id.name), NumberField("version", version),
                        NumberField("ring", id.info.ringPresent),
                        TextField("mode", ModeName(id.info.modeTag))},
                       "name: " + id.name + "\nversion: " + std::to_string(version) +
                           "\nring: " + std::to_string(id.info.ringPresent) +
                           "\nmode: " + ModeName(id.info.modeTag));
        return printer.Finish({});
    }
    if (command == "address") {
        const std::string address = ring.GetDeviceAddress();
        if (address.empty()) return printer.Finish(FailedOutcome(UnansweredFailure(ring)));
        printer.Record("address", {TextField("address", address)}, address);
        return printer.Finish({});
    }
    if (command == "set-time") return FinishRingStep(printer, ring.SyncTime(), ring);
    if (command == "set-alarms") {
        std::array<AlarmRecord, 3> alarms{};
        for (size_t n = 0; n < alarms.size(); ++n)
            ParseAlarmText(args[n], alarms[n]);
        return FinishRingStep(printer, ring.SetAlarms(BuildAlarmBlock(alarms)), ring);
    }
    if (command == "stop") return FinishRingCommand(printer, ring.StopTransfer(), ring);
    if (command == "init-mode") return FinishRingCommand(printer, ring.EnterInitMode(), ring);
    return 2; // not a dock command
}

} // namespace

} // namespace korvi
