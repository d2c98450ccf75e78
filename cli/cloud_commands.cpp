#include "cli/cloud_session.h"
#include "cli/commands.h"
#include "cli/data_folder_lock.h"
#include "cli/failure_lines.h"
#include "cli/sync_printer.h"
#include "cloud/http_tasks.h"
#include "cloud/server_api.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "shell/user_texts.h"
#include "sync/analysis_upload.h"
#include "sync/sync_job.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace korvi {

bool FetchHome(const Settings& settings, HomeReply& reply, Event* abort) {
    const std::string path = DataPath("home.dat");
    if (DownloadToFile(HomeUrl(settings.serverBaseUrl, settings.session), path, CONTENT_JSON,
                       abort) != kDownloadStored)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseHomeReply(text, reply);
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

void FetchAndPrintHome(const Settings& settings, CliPrinter& printer) {
    HomeReply reply;
    if (FetchHome(settings, reply)) PrintHome(reply, printer);
}

bool LoadSession(Settings& settings, CliPrinter& printer) {
    LoadSettings(settings);
    if (NeedsTokenLookup(settings)) LookupSessionToken(settings);
    if (settings.session.authToken.empty()) {
        printer.PlainLine(WideToUtf8(Text(TextId::NotSignedIn)));
        return false;
    }
    return true;
}

int RunUpload(const CliContext& context) {
    CliPrinter& printer = *context.printer;
    Settings settings;
    if (!LoadSession(settings, printer)) return printer.Finish(FailedOutcome(NotSignedInFailure()));
    printer.SetStatusOnly(true);
    FileLock lock;
    if (const auto busy = LockDataFolderForCommand(
            lock, [&printer](const std::string& line) { printer.Notice(line); }))
        return printer.Finish(FailedOutcome(*busy));
    AnalysisUploadRequest request;
    request.session = settings.session;
    request.serverBaseUrl = settings.serverBaseUrl;
    const std::atomic<bool> notCancelled{false};
    const AnalysisUploadResult sent = UploadForAnalysis(request, notCancelled, nullptr, printer);
    lock.Unlock();
    if (sent.outcome == UploadOutcome::PutAwayFailed)
        return printer.Finish(FailedOutcome(PutAwayFailure(sent.putAwayProblem)));
    if (sent.outcome != UploadOutcome::Analysed)
        return printer.Finish(FailedOutcome(
            UploadFailure(printer, settings.serverBaseUrl, sent.outcome == UploadOutcome::NoData)));
    FetchAndPrintHome(settings, printer);
    return printer.Finish({});
}

int RunSync(const CliContext& context) {
    CliPrinter& printer = *context.printer;
    Settings settings;
    if (!LoadSession(settings, printer)) return printer.Finish(FailedOutcome(NotSignedInFailure()));
    SyncRequest request;
    request.devicePath = context.port;
    request.alarms = settings.alarms;
    request.session = settings.session;
    request.serverBaseUrl = settings.serverBaseUrl;
    request.finishDelayMs = 0; // no button to give back
    request.requestHome = [&settings, &printer] { FetchAndPrintHome(settings, printer); };
    const SyncResult result = SyncJob(std::move(request)).Run(printer);
    if (result.Succeeded()) return printer.Finish({});
    return printer.Finish(
        FailedOutcome(SyncFailure(result, printer, context.port, settings.serverBaseUrl)));
}

} // namespace korvi
