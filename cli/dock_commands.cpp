#include "cli/commands.h"
#include "cli/port_access_report.h"
#include "dock/dock_result.h"
#include "dock/firmware_update.h"
#include "dock/ring_link.h"
#include "shell/alarm.h"
#include "shell/text.h"
#include "shell/user_texts.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace korvi {

namespace {

const char* ModeName(uint32_t tag) {
    return tag == kModeBootLoader ? "AAAA" : tag == kModeApplication ? "BBBB" : "unknown";
}

// A bar on standard error while blocks are written, when it is a terminal.
class ProgressBar {
public:
    void operator()(int64_t done, int64_t total) {
        if (total <= 0) return;
        int percent = static_cast<int>(done * 100 / total);
        if (percent == last_ && done != total) return;
        last_ = percent;
        std::string bar(static_cast<size_t>(percent / 2), '#');
        bar.resize(50, '.');
        std::fprintf(stderr, "\r[%s] %3d%% %lld/%lld", bar.c_str(), percent,
                     static_cast<long long>(done), static_cast<long long>(total));
        if (done == total) std::fputc('\n', stderr);
    }

private:
    int last_ = -1;
};

// The result line of a ring command, and its exit code: a port that would
// not open for this user or is held by another program gets its own.
int FinishRingCommand(int code, const RingLink& ring, bool noDataIsSuccess = false) {
    const int exitCode = FinishWithResult(code, noDataIsSuccess);
    return code == DOCK_OPEN_FAILED
               ? ReportPortAccess(exitCode, ring.DevicePath(), ring.port.openError)
               : exitCode;
}

} // namespace

int FinishWithResult(int code, bool noDataIsSuccess) {
    std::printf("result: %d %s\n", code, WideToUtf8(FormatDockResult(code)).c_str());
    return code == DOCK_OK || (noDataIsSuccess && code == DOCK_NO_DATA) ? 0 : 1;
}

// What korvi-cli says at each stage of a firmware update.
void PrintStage(FirmwareStage stage, const FirmwareUpdate& update) {
    const char* text = nullptr;
    std::string writing;
    switch (stage) {
    case FirmwareStage::EnteringFlashMode:
        text = "checking the ring's mode";
        break;
    case FirmwareStage::Starting:
        // Known only once the mode was asked: a ring left in its boot loader
        // by an interrupted update is written again without the switch.
        text = update.Repairing() ? "repairing: the ring is in its boot loader"
                                  : "the ring is in flash mode";
        break;
    case FirmwareStage::Writing:
        writing = "writing " + std::to_string(update.Link().blockCount) + " blocks";
        text = writing.c_str();
        break;
    case FirmwareStage::Verifying:
        text = "verifying";
        break;
    case FirmwareStage::Restarting:
        text = "restarting";
        break;
    default:
        return;
    }
    std::fprintf(stderr, "%s\n", text);
}

int Flash(const std::string& port, const std::string& imagePath) {
    FirmwareUpdate update(port); // one port for the whole update
    if (!update.Load(imagePath)) {
        std::fprintf(stderr, "korvi-cli: %s\n", update.Result().imageError.c_str());
        return FinishWithResult(update.Result().code);
    }
    update.onStage = [&update](FirmwareStage stage) { PrintStage(stage, update); };
    if (isatty(STDERR_FILENO)) update.progress = ProgressBar();
    const FirmwareUpdateResult result = update.RunToEnd();
    return ReportPortAccess(FinishWithResult(result.code), port, result.openError);
}

int RunDockCommand(const std::string& command, const std::vector<std::string>& args,
                   const CliContext& context) {
    if (command == "flash") return Flash(context.port, args.at(0));
    RingLink ring(context.port);
    if (command == "info") {
        DeviceInfo info;
        std::string name = ring.GetDeviceInfo(info);
        std::printf("name: %s\nversion: %d\nring: %d\nmode: %s\n", name.c_str(), info.version >> 1,
                    info.ringPresent, ModeName(info.modeTag));
        return name.empty() ? ReportPortAccess(1, context.port, ring.port.openError) : 0;
    }
    if (command == "address") {
        std::string address = ring.GetDeviceAddress();
        std::puts(address.c_str());
        return address.empty() ? ReportPortAccess(1, context.port, ring.port.openError) : 0;
    }
    if (command == "set-time") return FinishRingCommand(ring.SyncTime(), ring);
    if (command == "set-alarms") {
        std::array<AlarmRecord, 3> alarms{};
        for (size_t n = 0; n < alarms.size(); ++n)
            ParseAlarmText(args[n], alarms[n]);
        return FinishRingCommand(ring.SetAlarms(BuildAlarmBlock(alarms)), ring);
    }
    if (command == "download") {
        std::atomic<bool> cancel{false};
        if (ring.StopStrayTransfer())
            std::fputs("korvi-cli: stopped a transfer an earlier run left going\n", stderr);
        int result = ring.DownloadDataFile(cancel);
        if (result == DOCK_OK) std::printf("file: %s\n", ring.lastDataFile.c_str());
        return FinishRingCommand(result, ring, true);
    }
    if (command == "stop") return FinishRingCommand(ring.StopTransfer(), ring);
    if (command == "init-mode") return FinishRingCommand(ring.EnterInitMode(), ring);
    return 2; // not a dock command
}

} // namespace korvi
