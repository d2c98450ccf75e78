// How korvi-cli prints what a command reports. The commands and the sync
// engine speak in events (stages, progress, log lines, records, the result);
// a printer per mode turns them into output:
//   plain     stdout is a pipe or a file: the plain lines scripts read
//   terminal  stdout is a terminal: the same lines, a progress bar redrawn in
//             place, the log lines only when asked for (-v)
//   json      --json: one JSON object per line on stdout for every event
// Every failure ends with one line on standard error: what went wrong and
// what to do.
#pragma once

#include "sync/sync_report.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvi {

enum class PrintMode { Plain, Terminal, Json };

// One named value of a record: text, a whole number when isNumber, or a
// figure that may have decimals or be missing (null) when isFigure.
struct Field {
    std::string name;
    std::string text;
    long long number = 0;
    bool isNumber = false;
    std::optional<double> figure;
    bool isFigure = false;
};
Field TextField(std::string name, std::string text);
Field NumberField(std::string name, long long number);
Field FigureField(std::string name, std::optional<double> figure);

// How a command ended.
struct CliOutcome {
    int exitStatus = 0;
    bool hasCode = false; // ended with a dock result: code and its text
    int code = 0;
    std::string failure; // the stderr line without "korvi-cli: ", empty on success
};

class CliPrinter : public SyncObserver {
public:
    explicit CliPrinter(bool verbose) : verbose_(verbose) {}

    // The sync engine's events (upload progress comes from the upload's
    // network thread, the rest from the thread that runs the sync).
    void OnStatus(const SyncStatus& status) override;
    void OnLog(const std::wstring& line) override;
    void OnProgress(int64_t done, int64_t total) override;
    void OnUploadProgress(int64_t sent, int64_t total) override;
    void OnTokenInvalid() override;
    void OnServiceFailed(const NetOutcome& why) override;

    // upload's plain lines are the status texts alone, without log lines.
    void SetStatusOnly(bool statusOnly) { statusOnly_ = statusOnly; }
    bool TokenRefused() const { return tokenRefused_; }
    // What the last upload's request came to when it failed.
    const NetOutcome& ServiceFailure() const { return serviceFailure_; }
    // Forgets what the last upload learnt of the service (watch runs many).
    void ClearServiceState();

    // A stage of the command; stage is a fixed name for scripts, text what
    // people read; plainLine goes to plainStream outside --json.
    // extra: what --json adds to the event (a failed download's code, the
    // file's place in the sync...).
    void Stage(const std::string& stage, const std::string& text, const std::string& plainLine,
               FILE* plainStream, const std::vector<Field>& extra = {});
    // A line of the program's log.
    void Log(const std::string& line);
    // A note for people on standard error (a log line in --json).
    void Notice(const std::string& line);
    // what: "download", "upload" or "flash"; done and total in bytes.
    void Progress(const std::string& what, int64_t done, int64_t total);
    // What the command found: its plain line(s) and its fields for --json.
    void Record(const std::string& event, const std::vector<Field>& fields,
                const std::string& plainLine);
    // A line outside --json only (the window's text for a state --json
    // reports in the result).
    void PlainLine(const std::string& line);
    // The last event; gives the exit status.
    int Finish(const CliOutcome& outcome);

    virtual ~CliPrinter() = default;

protected:
    virtual void DoStage(const std::string& stage, const std::string& text,
                         const std::string& plainLine, FILE* plainStream,
                         const std::vector<Field>& extra) = 0;
    virtual void DoLog(const std::string& line, bool statusOnly) = 0;
    virtual void DoNotice(const std::string& line) = 0;
    // file: the data file's place in the sync (download), else 0.
    virtual void DoProgress(const std::string& what, int64_t done, int64_t total, int file) = 0;
    virtual void DoRecord(const std::string& event, const std::vector<Field>& fields,
                          const std::string& plainLine) = 0;
    virtual void DoPlainLine(const std::string& line) = 0;
    virtual void DoFinish(const CliOutcome& outcome) = 0;

    const bool verbose_;

private:
    // After a write to stdout: a closed pipe is told to the command's run.
    void NoteClosedOutput();

    std::mutex lock_; // events come from two threads during an upload
    bool outputClosed_ = false;
    bool statusOnly_ = false;
    int file_ = 0; // the data file the sync is at
    bool tokenRefused_ = false;
    NetOutcome serviceFailure_;
};

std::unique_ptr<CliPrinter> MakePlainPrinter();
std::unique_ptr<CliPrinter> MakeTerminalPrinter(bool verbose);
std::unique_ptr<CliPrinter> MakeJsonPrinter();
std::unique_ptr<CliPrinter> MakePrinter(PrintMode mode, bool verbose);

// A sync status's name for scripts ("syncing-time" …).
const char* SyncStageName(SyncStage stage);

} // namespace korvi
