#include "cli/commands.h"
#include "cli/printing_target.h"
#include "cloud/http_tasks.h"
#include "cloud/server_api.h"
#include "cloud/upload.h"
#include "dock/port_numbers.h"
#include "dock/sync_steps.h"
#include "shell/paths.h"
#include "shell/settings.h"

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

// Loads the settings and the session; false (with the message the program
// shows) when nobody is signed in.
bool LoadSession(Settings& settings) {
    LoadSettings(settings);
    SetServerBaseUrl(settings.serverBaseUrl);
    if (settings.session.authToken.empty()) {
        std::printf("%s\n", "未登录，请先登录！");
        std::fputs("korvi-cli: not signed in; sign in once in korvi\n", stderr);
        return false;
    }
    return true;
}

UploadOutcome Upload(const Settings& settings, PrintingTarget& target) {
    AnalysisUpload upload;
    upload.session = settings.session;
    upload.serverBaseUrl = settings.serverBaseUrl;
    upload.target = &target;
    upload.requestHome = [&settings] { FetchAndPrintHome(settings); };
    return RunAnalysisUpload(upload);
}

} // namespace

int RunUpload() {
    Settings settings;
    if (!LoadSession(settings)) return 1;
    PrintingTarget target(true);
    return Upload(settings, target) == UploadOutcome::Analysed ? 0 : 1;
}

int RunSync(const CliContext& context) {
    Settings settings;
    if (!LoadSession(settings)) return 1;
    SetPortNumbers(context.port);
    PrintingTarget target(false);
    RingLink ring;
    PostingSyncProgress progress(&target);
    ring.port.progress = &progress;
    std::atomic<bool> cancel{false};
    SyncStepResults steps = RunSyncSteps(ring, settings.alarms, cancel, &target);
    UploadOutcome upload = Upload(settings, target);
    bool uploaded = upload == UploadOutcome::Analysed || upload == UploadOutcome::NoData;
    return steps.AllSucceeded() && uploaded ? 0 : 1;
}

} // namespace korvi
