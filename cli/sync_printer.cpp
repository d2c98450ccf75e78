/*
 * Turns the events of a sync or a command into calls on the printer of the chosen mode. Sync
 * status, log and progress callbacks are converted to the general reports, such as Stage and
 * Progress, which take lock_, hand over to the mode's Do method and then check stdout for a closed
 * pipe. The service callbacks print nothing and only keep state for the command to read later.
 * Finish comes last, since it adds the failure line on stderr.
 */
#include "cli/sync_printer.h"

#include "cli/interruption.h"
#include "cli/outside_text.h"
#include "shell/text.h"

#include <cerrno>

namespace korvi {

Field TextField(std::string name, std::string text) {
    Field field;
    field.name = std::move(name);
    field.text = std::move(text);
    return field;
}

Field NumberField(std::string name, long long number) {
    Field field;
    field.name = std::move(name);
    field.number = number;
    field.isNumber = true;
    return field;
}

Field FigureField(std::string name, std::optional<double> figure) {
    Field field;
    field.name = std::move(name);
    // An empty figure is still marked as a figure, so a missing value is told apart from an empty
    // text.
    field.figure = figure;
    field.isFigure = true;
    return field;
}

const char* SyncStageName(SyncStage stage) {
    // There is no default case, so a compiler that checks enum switches can point out a stage
    // without a name; such a value falls through to "unknown".
    switch (stage) {
    case SyncStage::SyncingTime:
        return "syncing-time";
    case SyncStage::SyncingAlarms:
        return "syncing-alarms";
    case SyncStage::SyncingData:
        return "syncing-data";
    case SyncStage::DataFailed:
        return "data-failed";
    case SyncStage::NoDataToAnalyse:
        return "no-data";
    case SyncStage::Analysing:
        return "analysing";
    case SyncStage::Analysed:
        return "analysed";
    case SyncStage::AnalysisFailed:
        return "analysis-failed";
    case SyncStage::WaitingForOtherSync:
        return "waiting-for-other-sync";
    case SyncStage::OtherSyncTooLong:
        return "other-sync-too-long";
    case SyncStage::FolderNotLockable:
        return "folder-not-lockable";
    case SyncStage::DataPulled:
        return "data-pulled";
    case SyncStage::NotPutAway:
        return "not-put-away";
    case SyncStage::DataNotSent:
        return "data-not-sent";
    case SyncStage::RingKeepsOffering:
        return "ring-keeps-offering";
    case SyncStage::FilesRemainOnRing:
        return "files-remain-on-ring";
    case SyncStage::AlarmsUnreadable:
        return "alarms-unreadable";
    case SyncStage::WaitingForDock:
        return "waiting-for-dock";
    case SyncStage::DockHeldTooLong:
        return "dock-held-too-long";
    case SyncStage::RingInBootLoader:
        return "ring-in-boot-loader";
    case SyncStage::RepliesReadElsewhere:
        return "replies-read-elsewhere";
    }
    return "unknown";
}

void CliPrinter::OnStatus(const SyncStatus& status) {
    const std::string text = WideToUtf8(SyncStatusText(status));
    std::vector<Field> extra;
    // Zero means no code and is left out, while a negative code is still reported; a file place
    // counts from 1.
    if (status.code != 0) extra.push_back(NumberField("code", status.code));
    if (status.file > 0) extra.push_back(NumberField("file", status.file));
    if (status.stage == SyncStage::DataPulled) {
        extra.push_back(NumberField("files", status.files));
        extra.push_back(NumberField("bytes", status.bytes));
    }
    if (!status.folder.empty()) extra.push_back(TextField("folder", status.folder));
    if (!status.detail.empty()) extra.push_back(TextField("detail", status.detail));
    if (status.stage == SyncStage::SyncingData) {
        // The guard ends with this block, before Stage locks the same mutex: std::mutex is not
        // recursive, so holding it across that call would hang.
        std::lock_guard<std::mutex> guard(lock_);
        file_ = status.file;
    }
    Stage(SyncStageName(status.stage), text, statusOnly_ ? text : "status: " + text, stdout, extra);
}

void CliPrinter::OnLog(const std::wstring& line) {
    Log(WideToUtf8(line));
}

void CliPrinter::OnProgress(int64_t done, int64_t total) {
    Progress("download", done, total);
}

void CliPrinter::OnUploadProgress(int64_t sent, int64_t total) {
    Progress("upload", sent, total);
}

void CliPrinter::OnTokenInvalid() {
    std::lock_guard<std::mutex> guard(lock_);
    tokenRefused_ = true;
}

void CliPrinter::OnServiceFailed(const NetOutcome& why) {
    std::lock_guard<std::mutex> guard(lock_);
    serviceFailure_ = why;
}

// The watch calls this before each sync or upload retry, so a failure read afterwards belongs to
// that run.
void CliPrinter::ClearServiceState() {
    std::lock_guard<std::mutex> guard(lock_);
    tokenRefused_ = false;
    serviceFailure_ = {};
}

void CliPrinter::Stage(const std::string& stage, const std::string& text,
                       const std::string& plainLine, FILE* plainStream,
                       const std::vector<Field>& extra) {
    // Held while the mode prints, so events from two threads do not mix. A Do method must
    // therefore not call back into a public method that locks.
    std::lock_guard<std::mutex> guard(lock_);
    DoStage(stage, text, plainLine, plainStream, extra);
    NoteClosedOutput();
}

void CliPrinter::Log(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    DoLog(line, statusOnly_);
    NoteClosedOutput();
}

void CliPrinter::Notice(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    DoNotice(line);
    NoteClosedOutput();
}

void CliPrinter::Progress(const std::string& what, int64_t done, int64_t total) {
    if (total <= 0) return; // the size is not known yet
    std::lock_guard<std::mutex> guard(lock_);
    // After a SyncingData status with file 3, download progress carries 3; an upload or a flash
    // carries 0.
    DoProgress(what, done, total, what == "download" ? file_ : 0);
    NoteClosedOutput();
}

void CliPrinter::Record(const std::string& event, const std::vector<Field>& fields,
                        const std::string& plainLine) {
    std::lock_guard<std::mutex> guard(lock_);
    DoRecord(event, fields, plainLine);
    NoteClosedOutput();
}

void CliPrinter::PlainLine(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    DoPlainLine(line);
    NoteClosedOutput();
}

// Call with lock_ held and directly after the write: the stream's error flag stays set, but errno
// may be changed by any call in between. As stdout may be buffered, a closed pipe can show only
// some events later.
void CliPrinter::NoteClosedOutput() {
    // Told once: a reader that went away (a closed pipe) ends the command.
    if (outputClosed_ || !std::ferror(stdout) || errno != EPIPE) return;
    outputClosed_ = true;
    ReportOutputClosed();
}

int CliPrinter::Finish(const CliOutcome& outcome) {
    // Held to the end, so no other event prints between the result and the failure line.
    std::lock_guard<std::mutex> guard(lock_);
    DoFinish(outcome);
    if (!outcome.failure.empty()) {
        std::fflush(stdout); // the last line on stdout comes first
        std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(outcome.failure).c_str());
    }
    return outcome.exitStatus;
}

std::unique_ptr<CliPrinter> MakePrinter(PrintMode mode, bool verbose) {
    switch (mode) {
    case PrintMode::Terminal:
        return MakeTerminalPrinter(verbose);
    case PrintMode::Json:
        return MakeJsonPrinter();
    // Plain also serves any value without a case; verbose matters to the terminal printer alone.
    default:
        return MakePlainPrinter();
    }
}

} // namespace korvi
