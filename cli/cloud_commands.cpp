#include "cli/commands.h"
#include "cli/port_access_report.h"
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

namespace {

// Fetches the home summary into home.dat and prints its five cells.
void FetchAndPrintHome(const Settings& settings) {
    const std::string path = DataPath("home.dat");
    if (DownloadToFile(HomeUrl(settings.serverBaseUrl, settings.session), path, CONTENT_JSON) !=
        kDownloadStored)
        return;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HomeReply reply;
    if (!ParseHomeReply(text, reply)) return;
    for (const HomeItem& item : reply.items) {
        if (item.kind == kItemRow && item.type >= 1 && item.type <= 5)
            std::printf("home: %s %s %s\n", item.title.c_str(), item.value.c_str(),
                        item.unit.c_str());
        else if (item.kind == kItemTip)
            std::printf("tip: %s\n", item.value.c_str());
    }
}

// Loads the settings and the session (the token from the Secret Service when
// session.ini has none); false, with the message the program shows, when
// nobody is signed in.
bool LoadSession(Settings& settings) {
    LoadSettings(settings);
    if (NeedsTokenLookup(settings)) LookupSessionToken(settings);
    if (settings.session.authToken.empty()) {
        std::printf("%s\n", WideToUtf8(Text(TextId::NotSignedIn)).c_str());
        std::fputs("korvi-cli: not signed in; sign in once in korvi\n", stderr);
        return false;
    }
    return true;
}

} // namespace

int RunUpload() {
    Settings settings;
    if (!LoadSession(settings)) return 1;
    SyncPrinter printer(true);
    AnalysisUploadRequest request;
    request.session = settings.session;
    request.serverBaseUrl = settings.serverBaseUrl;
    const std::atomic<bool> notCancelled{false};
    UploadOutcome outcome = RunAnalysisUpload(request, notCancelled, nullptr, printer);
    if (outcome != UploadOutcome::Analysed) return 1;
    FetchAndPrintHome(settings);
    return 0;
}

int RunSync(const CliContext& context) {
    Settings settings;
    if (!LoadSession(settings)) return 1;
    SyncRequest request;
    request.devicePath = context.port;
    request.alarms = settings.alarms;
    request.session = settings.session;
    request.serverBaseUrl = settings.serverBaseUrl;
    request.finishDelayMs = 0; // no button to give back
    request.requestHome = [&settings] { FetchAndPrintHome(settings); };
    SyncPrinter printer(false);
    const SyncResult result = SyncJob(std::move(request)).Run(printer);
    return result.Succeeded() ? 0 : ReportPortAccess(1, context.port, result.openError);
}

} // namespace korvi
