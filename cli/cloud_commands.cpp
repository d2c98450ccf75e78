#include "cli/cloud_session.h"
#include "cli/commands.h"
#include "cli/failure_lines.h"
#include "cli/interruption.h"
#include "cli/job_handle.h"
#include "cli/sync_printer.h"
#include "cloud/http_tasks.h"
#include "cloud/server_api.h"
#include "platform/event.h"
#include "platform/secret_store.h"
#include "platform/unicode.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "shell/user_texts.h"
#include "sync/analysis_upload.h"
#include "sync/history_keeper.h"
#include "sync/pending_replies.h"
#include "sync/summary_history.h"
#include "sync/sync_job.h"
#include "sync/upload_job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvi {

bool FetchHome(const Settings& settings, HomeReply& reply, Event* abort, HistoryWrite* written,
               NetOutcome* failed) {
    const std::string folder = DataFolder();
    const std::string path = folder + "home.dat";
    // The history the reply goes to; the first time, the summary home.dat
    // still holds goes into it before the new one takes its place.
    const HistoryAccount account = AccountOf(settings.session);
    SummaryHistory history;
    HistoryWrite write;
    const bool opened = OpenHistory(history, folder, account, &write);
    // The reply lands among the kept summaries and is kept before it
    // becomes home.dat: killed from here on, the next open records it.
    const std::string incoming = account.IsKnown() ? IncomingReplyPath(folder) : std::string();
    const std::string landed = incoming.empty() ? path : incoming;
    const std::string url = HomeUrl(settings.serverBaseUrl, settings.session);
    NetOutcome outcome;
    const int result = DownloadToFile(url, landed, CONTENT_JSON, abort, ServiceWaitMs(), &outcome);
    if (result != kDownloadStored) {
        if (result >= 0 && outcome.Failed()) {
            LogFile::GetInstance().LogA("home summary not fetched: %s: %s",
                                        NetOutcomeForLog(outcome).c_str(), UrlForLog(url).c_str());
            if (failed) *failed = outcome;
        }
        return false;
    }
    const bool read = ReadStoredReply(landed, reply) == 0;
    bool kept = false;
    if (!incoming.empty()) {
        std::string why;
        const KeepResult keep =
            read ? KeepPendingReply(folder, account, incoming, &why) : KeepResult::NotRecordable;
        kept = keep == KeepResult::Kept;
        if (keep == KeepResult::Failed) LogFile::GetInstance().LogA("history: %s", why.c_str());
        if (std::rename(incoming.c_str(), path.c_str()) != 0) {
            LogFile::GetInstance().LogA("cannot store %s: %s", path.c_str(), std::strerror(errno));
            std::remove(incoming.c_str());
        }
    }
    if (!read || !reply.success) return false;
    if (opened) {
        write = RecordKeptReplies(history, folder);
        // Not kept (no pending folder): the history's one chance.
        if (!kept && !write.Failed() && history.RecordReply(account, reply) == RecordResult::Failed)
            write = WriteFailed(history, folder);
    } else {
        write.left = static_cast<int>(PendingReplies(folder).size());
    }
    if (written) *written = write;
    return true;
}

void PrintHistoryNotWritten(const HistoryWrite& written, CliPrinter& printer) {
    if (!written.Failed()) return;
    const std::string text = WideToUtf8(SummaryNotRecordedText(written));
    printer.Stage("history-not-written", text, "korvi-cli: " + text, stderr,
                  {TextField("cause", HistoryFaultName(written.problem.fault)),
                   TextField("path", written.problem.path), NumberField("kept", written.left)});
}

void PrintHome(const HomeReply& reply, CliPrinter& printer) {
    for (const HomeItem& item : reply.items) {
        // Rows with a type outside 1 to 5 are dropped: type 5 prints a home record, type 6 prints
        // nothing.
        if (item.kind == kItemRow && item.type >= 1 && item.type <= 5)
            printer.Record("home",
                           {TextField("title", item.title), TextField("value", item.value),
                            TextField("unit", item.unit)},
                           "home: " + item.title + " " + item.value + " " + item.unit);
        else if (item.kind == kItemTip)
            printer.Record("tip", {TextField("text", item.value)}, "tip: " + item.value);
    }
}

void PrintHomeNotFetched(const NetOutcome& failed, CliPrinter& printer) {
    if (!failed.Failed()) return;
    const std::string text =
        WideToUtf8(FormatText(TextId::HomeNotFetched, {NetFailureText(failed)}));
    std::vector<Field> fields{TextField("cause", NetFailureName(failed.failure))};
    if (failed.status > 0) fields.push_back(NumberField("status", failed.status));
    printer.Stage("home-not-fetched", text, "korvi-cli: " + text, stderr, fields);
}

void FetchAndPrintHome(const Settings& settings, CliPrinter& printer, Event* abort) {
    HomeReply reply;
    HistoryWrite written;
    NetOutcome failed;
    if (!FetchHome(settings, reply, abort, &written, &failed)) {
        PrintHomeNotFetched(failed, printer);
        return;
    }
    PrintHome(reply, printer);
    PrintHistoryNotWritten(written, printer);
}

std::optional<Failure> LoadSession(Settings& settings) {
    LoadSettings(settings);
    SecretResult looked = SecretResult::Ok;
    if (NeedsTokenLookup(settings)) looked = LookupSessionToken(settings);
    if (!settings.session.authToken.empty()) return std::nullopt;
    if (looked == SecretResult::Locked)
        return SessionTokenLockedFailure(WideToUtf8(settings.session.userName), DataFolder());
    if (looked != SecretResult::Unavailable) return NotSignedInFailure();
    const std::string why = ProbeSecretService(DataFolder()).error;
    return SecretServiceUnreachableFailure(WideToUtf8(settings.session.userName), why);
}

void PrintNotSignedIn(const Failure& failure, CliPrinter& printer) {
    if (failure.line == NotSignedInFailure().line)
        printer.PlainLine(WideToUtf8(Text(TextId::NotSignedIn)));
}

namespace {

// A job that needs the session (Job: a sync or an upload, made of the
// request makeRequest gives) on a thread of its own, the session loaded
// there: a signal or a closed output ends the run whatever it waits for, the
// Secret Service too, and cancels the job. finished gives the exit status of
// the job's result.
template <typename Job, typename MakeRequest, typename Finished>
int RunWithSession(CliPrinter& printer, MakeRequest makeRequest, Finished finished) {
    Settings settings;
    JobHandle<Job> handle;
    Event homeAbort(false, true);
    return RunInterruptibly(
        [&] {
            const std::optional<Failure> notSignedIn = LoadSession(settings);
            if (handle.Cancelled()) return 0; // the signal's line and status follow
            if (notSignedIn) {
                PrintNotSignedIn(*notSignedIn, printer);
                return printer.Finish(FailedOutcome(*notSignedIn));
            }
            auto request = makeRequest(settings);
            request.requestHome = [&settings, &printer, &homeAbort] {
                FetchAndPrintHome(settings, printer, &homeAbort);
            };
            Job job(std::move(request));
            SyncResult result;
            const bool begun = handle.Begin(job);
            if (begun) result = job.Run(printer);
            handle.End();
            if (!begun || result.cancelled) return 0; // the signal's line and status follow
            return finished(settings, result);
        },
        [&] {
            homeAbort.Set();
            handle.Cancel();
        },
        [&](int signo) { return printer.Finish(FailedOutcome(InterruptedFailure(signo))); });
}

} // namespace

int RunUpload(const CliContext& context) {
    CliPrinter& printer = *context.printer;
    printer.SetStatusOnly(true);
    // The upload in flight (or the wait for another program) is abandoned;
    // the data files stay for the next one.
    return RunWithSession<UploadJob>(
        printer,
        [](const Settings& settings) {
            UploadRequest request;
            request.upload.session = settings.session;
            request.upload.serverBaseUrl = settings.serverBaseUrl;
            return request;
        },
        [&printer](const Settings& settings, const SyncResult& result) {
            if (result.upload == UploadOutcome::Analysed) return printer.Finish({});
            return printer.Finish(
                FailedOutcome(UploadJobFailure(result, printer, settings.serverBaseUrl)));
        });
}

int RunSync(const CliContext& context) {
    CliPrinter& printer = *context.printer;
    // The ring is told to stop, the unfinished file goes, the upload in
    // flight is abandoned.
    return RunWithSession<SyncJob>(
        printer,
        [&context](const Settings& settings) {
            SyncRequest request;
            request.devicePath = context.port;
            request.dockWaitMs = context.dockWaitMs;
            request.alarms = settings.alarms;
            request.session = settings.session;
            request.serverBaseUrl = settings.serverBaseUrl;
            request.finishDelayMs = 0; // no button to give back
            return request;
        },
        [&printer, &context](const Settings& settings, const SyncResult& result) {
            if (result.Succeeded()) return printer.Finish({});
            return printer.Finish(
                FailedOutcome(SyncFailure(result, printer, context.port, settings.serverBaseUrl)));
        });
}

} // namespace korvi
