// korvi-cli: the dock operations of korvi without a window, for scripts and
// cron jobs.
#include "cli/flash_run.h"
#include "dock/dock_result.h"
#include "dock/port_numbers.h"
#include "dock/ring_link.h"
#include "shell/alarm.h"
#include "shell/text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace korvi;

namespace {

const char kUsage[] =
    "usage: korvi-cli [--port DEVICE] [--trace] COMMAND [ARGS]\n"
    "commands:\n"
    "  find                   print the dock's device path\n"
    "  info                   the ring's name, firmware version, presence and mode\n"
    "  address                the ring's 12-digit device address\n"
    "  set-time               set the ring's clock to this computer's local time\n"
    "  set-alarms A1 A2 A3    set the three alarms, each as hour.minute.30.flags\n"
    "                         (flags: bit 0 Monday ... bit 6 Sunday, bit 7 on)\n"
    "  download               pull the ring's next data file\n"
    "  stop                   stop a running transfer\n"
    "  init-mode              put the ring into its initialisation mode\n"
    "  flash IMAGE            update the ring's firmware from a ROM image\n";

void TraceFrame(bool sent, const uint8_t* bytes, int count) {
    std::string line = sent ? "> " : "< ";
    char hex[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
        line += hex;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// Prints the result line; the exit code follows the result.
int Finish(int code, bool noDataIsSuccess = false) {
    std::printf("result: %d %s\n", code, WideToUtf8(FormatDockResult(code)).c_str());
    return code == DOCK_OK || (noDataIsSuccess && code == DOCK_NO_DATA) ? 0 : 1;
}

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

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string port;
    bool portGiven = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = argv[++i];
            portGiven = true;
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            SetFrameObserver(TraceFrame);
        } else {
            return Usage();
        }
    }
    if (i >= argc) return Usage();
    const std::string command = argv[i++];
    const std::vector<std::string> args(argv + i, argv + argc);

    static const struct {
        const char* name;
        size_t args;
    } kCommands[] = {{"find", 0},     {"info", 0},       {"address", 0},
                     {"set-time", 0}, {"set-alarms", 3}, {"download", 0},
                     {"stop", 0},     {"init-mode", 0},  {"flash", 1}};
    bool known = false;
    for (const auto& c : kCommands)
        known = known || (command == c.name && args.size() == c.args);
    if (!known) return Usage();

    if (!portGiven) port = FindDockPort();
    if (command == "find") {
        if (port.empty()) {
            std::puts("no dock");
            return 1;
        }
        std::puts(port.c_str());
        return 0;
    }
    if (port.empty()) {
        std::fputs("korvi-cli: no dock found (plug it in, or name its port with --port)\n", stderr);
        return 1;
    }
    SetPortNumbers(port);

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
    if (command == "set-time") return Finish(ring.SyncTime());
    if (command == "set-alarms") {
        std::array<AlarmRecord, 3> alarms{};
        for (size_t n = 0; n < alarms.size(); ++n)
            ParseAlarmText(args[n], alarms[n]);
        return Finish(ring.SetAlarms(BuildAlarmBlock(alarms)));
    }
    if (command == "download") {
        std::atomic<bool> cancel{false};
        int result = ring.DownloadDataFile(cancel);
        if (result == DOCK_OK) std::printf("file: %s\n", ring.lastDataFile.c_str());
        return Finish(result, true);
    }
    if (command == "stop") return Finish(ring.StopTransfer());
    if (command == "init-mode") return Finish(ring.EnterInitMode());

    // flash
    FlashLink link;
    ProgressBar bar;
    FlashRunHooks hooks;
    hooks.stage = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
    if (isatty(STDERR_FILENO)) hooks.progress = &bar;
    if (!portGiven) hooks.rediscover = FindDockPort;
    std::string loadError;
    int result = RunFlash(link, args[0], hooks, &loadError);
    if (!loadError.empty()) std::fprintf(stderr, "korvi-cli: %s\n", loadError.c_str());
    return Finish(result);
}
