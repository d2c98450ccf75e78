#include "cli/commands.h"
#include "cli/flash_run.h"
#include "dock/dock_result.h"
#include "dock/port_numbers.h"
#include "dock/ring_link.h"
#include "shell/alarm.h"
#include "shell/text.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace korvi {

namespace {

const char* ModeName(uint32_t tag) {
    return tag == kModeBootLoader ? "AAAA" : tag == kModeApplication ? "BBBB" : "unknown";
}

// A bar on standard error while blocks are written, when it is a terminal.
class ProgressBar : public CFirmwareInterface {
public:
    void OnProgress(int64_t done, int64_t total) override {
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

} // namespace

int FinishWithResult(int code, bool noDataIsSuccess) {
    std::printf("result: %d %s\n", code, WideToUtf8(FormatDockResult(code)).c_str());
    return code == DOCK_OK || (noDataIsSuccess && code == DOCK_NO_DATA) ? 0 : 1;
}

int RunDockCommand(const std::string& command, const std::vector<std::string>& args,
                   const CliContext& context) {
    RingLink ring;
    if (command == "info") {
        DeviceInfo info;
        std::string name = ring.GetDeviceInfo(info);
        std::printf("name: %s\nversion: %d\nring: %d\nmode: %s\n", name.c_str(), info.version >> 1,
                    info.ringPresent, ModeName(info.modeTag));
        return name.empty() ? 1 : 0;
    }
    if (command == "address") {
        std::string address = ring.GetDeviceAddress();
        std::puts(address.c_str());
        return address.empty() ? 1 : 0;
    }
    if (command == "set-time") return FinishWithResult(ring.SyncTime());
    if (command == "set-alarms") {
        std::array<AlarmRecord, 3> alarms{};
        for (size_t n = 0; n < alarms.size(); ++n)
            ParseAlarmText(args[n], alarms[n]);
        return FinishWithResult(ring.SetAlarms(BuildAlarmBlock(alarms)));
    }
    if (command == "download") {
        std::atomic<bool> cancel{false};
        int result = ring.DownloadDataFile(cancel);
        if (result == DOCK_OK) std::printf("file: %s\n", ring.lastDataFile.c_str());
        return FinishWithResult(result, true);
    }
    if (command == "stop") return FinishWithResult(ring.StopTransfer());
    if (command == "init-mode") return FinishWithResult(ring.EnterInitMode());

    // flash
    FlashLink link;
    ProgressBar bar;
    FlashRunHooks hooks;
    hooks.stage = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    if (isatty(STDERR_FILENO)) hooks.progress = &bar;
    if (!context.portGiven) hooks.rediscover = FindDockPort;
    std::string loadError;
    int result = RunFlash(link, args.at(0), hooks, &loadError);
    if (!loadError.empty()) std::fprintf(stderr, "korvi-cli: %s\n", loadError.c_str());
    return FinishWithResult(result);
}

} // namespace korvi
