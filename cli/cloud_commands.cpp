#include "cli/cloud_session.h"
#include "cli/commands.h"
#include "cli/failure_lines.h"
#include "cli/interruption.h"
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

bool FetchHome(const Settings& settings, HomeReply& reply, Event* abort, HistoryWrite* written) {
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
    if (DownloadToFile(HomeUrl(settings.serverBaseUrl, settings.session), landed, CONTENT_JSON,
                       abort) != kDownloadStored)
        return false;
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
        if (item.kind == kItemRow && item.type >= 1 && item.type <= 5)
            printer.Record("home",
                           {TextField("title", item.title), TextField("value", item.value),
                            TextField("unit", item.unit)},
                           "home: " + item.title + " " + item.value + " " + item.unit);
        else if (item.kind == kItemTip)
            printer.Record("tip", {TextField("text", item.value)}, "tip: " + item.value);
    }
}

void FetchAndPrintHome(const Settings& settings, CliPrinter& printer, Event* abort) {
    HomeReply reply;
    HistoryWrite written;
    if (!FetchHome(settings, reply, abort, &written)) return;
    PrintHome(reply, printer);
    PrintHistoryNotWritten(written, printer);
}

std::optional<Failure> LoadSessionOrWhyNot(Settings& settings) {
    LoadSettings(settings);
    SecretResult looked = SecretResult::Ok;
    if (NeedsTokenLookup(settings)) looked = LookupSessionToken(settings);
    if (!settings.session.authToken.empty()) return std::nullopt;
    if (looked != SecretResult::Unavailable) return NotSignedInFailure();
    const std::string why = ProbeSecretService(DataFolder()).error;
    return SecretServiceUnreachableFailure(WideToUtf8(settings.session.userName), why);
}

bool LoadSession(Settings& settings, CliPrinter& printer, Failure& why) {
    const std::optional<Failure> failure = LoadSessionOrWhyNot(settings);
    if (!failure) return true;
    why = *failure;
    // The program's own line when nobody is signed in (not for a sign-in
    // that cannot be read from here).
    if (why.line == NotSignedInFailure().line)
        printer.PlainLine(WideToUtf8(Text(TextId::NotSignedIn)));
    return false;
}

int RunUpload(const CliContext& context) {
    CliPrinter& printer = *context.printer;
    Settings settings;
    Failure notSignedIn;
    if (!LoadSession(settings, printer, notSignedIn))
        return printer.Finish(FailedOutcome(notSignedIn));
    printer.SetStatusOnly(true);
    UploadRequest request;
    request.upload.session = settings.session;
    request.upload.serverBaseUrl = settings.serverBaseUrl;
    Event homeAbort(false, true);
    request.requestHome = [&settings, &printer, &homeAbort] {
        FetchAndPrintHome(settings, printer, &homeAbort);
    };
    UploadJob job(std::move(request));
    // A signal or a closed output abandons the upload in flight (or the
    // wait for another program); the data files stay for the next one.
    return RunInterruptibly(
        [&] {
            const SyncResult result = job.Run(printer);
            if (result.cancelled) return 0; // the signal's line and status follow
            if (result.upload == UploadOutcome::Analysed) return printer.Finish({});
            return printer.Finish(
                FailedOutcome(UploadJobFailure(result, printer, settings.serverBaseUrl)));
        },
        [&] {
            homeAbort.Set();
            job.Cancel();
        },
        [&](int signo) { return printer.Finish(FailedOutcome(InterruptedFailure(signo))); });
}

int RunSync(const CliContext& context) {
    CliPrinter& printer = *context.printer;
    Settings settings;
    Failure notSignedIn;
    if (!LoadSession(settings, printer, notSignedIn))
        return printer.Finish(FailedOutcome(notSignedIn));
    SyncRequest request;
    request.devicePath = context.port;
    request.alarms = settings.alarms;
    request.session = settings.session;
    request.serverBaseUrl = settings.serverBaseUrl;
    request.finishDelayMs = 0; // no button to give back
    Event homeAbort(false, true);
    request.requestHome = [&settings, &printer, &homeAbort] {
        FetchAndPrintHome(settings, printer, &homeAbort);
    };
    SyncJob job(std::move(request));
    // A signal or a closed output cancels the job: the ring is told to stop,
    // the unfinished file goes, the upload in flight is abandoned.
    return RunInterruptibly(
        [&] {
            const SyncResult result = job.Run(printer);
            if (result.cancelled) return 0; // the signal's line and status follow
            if (result.Succeeded()) return printer.Finish({});
            return printer.Finish(
                FailedOutcome(SyncFailure(result, printer, context.port, settings.serverBaseUrl)));
        },
        [&] {
            homeAbort.Set();
            job.Cancel();
        },
        [&](int signo) { return printer.Finish(FailedOutcome(InterruptedFailure(signo))); });
}

} // namespace korvi
