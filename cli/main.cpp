// korvi-cli: the dock and cloud operations of korvi without a window, for
// scripts and cron jobs.
#include "cli/commands.h"
#include "dock/dock_discovery.h"
#include "dock/dock_port.h"
#include "platform/ini_file.h"
#include "shell/paths.h"
#include "shell/text.h"

#include <cstdio>
#include <cstring>
#include <string>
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
    "  flash IMAGE            update the ring's firmware from a ROM image\n"
    "  upload                 send the pulled data files for analysis\n"
    "  sync                   set-time, set-alarms (from setting.ini), download, upload\n"
    "  label [--export FILE] [--printer DEVICE|QUEUE]\n"
    "                         print the next serial-number label for the docked ring\n"
    "                         and append \"serial,address\" to FILE (else setting.ini's\n"
    "                         \"Mac\"); the printer is a device path or a CUPS queue\n"
    "                         (else setting.ini's \"Device\", else /dev/usb/lp0)\n"
    "  doctor                 check what a working dock and service need, with fixes\n"
    "The dock is the one named with --port, else setting.ini's \"Dock\", else the\n"
    "first USB dock (10c4:ea60) plugged in.\n";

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

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    CliContext context;
    bool portGiven = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            context.port = argv[++i];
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
    } kCommands[] = {{"find", 0},       {"info", 0},     {"address", 0}, {"set-time", 0},
                     {"set-alarms", 3}, {"download", 0}, {"stop", 0},    {"init-mode", 0},
                     {"flash", 1},      {"upload", 0},   {"sync", 0},    {"doctor", 0}};
    LabelOptions label;
    bool known = command == "label" && ParseLabelArgs(args, label);
    for (const auto& c : kCommands)
        known = known || (command == c.name && args.size() == c.args);
    if (!known) return Usage();
    if (command == "upload") return RunUpload();
    if (command == "doctor") return RunDoctor(); // needs no dock

    if (!portGiven) {
        context.port = WideToUtf8(ReadIniValue(DataPath("setting.ini"), L"Setting", L"Dock"));
        if (context.port.empty()) context.port = FindDockPort();
    }
    if (command == "find") {
        std::puts(context.port.empty() ? "no dock" : context.port.c_str());
        return context.port.empty() ? 1 : 0;
    }
    // Without a dock the label still checks its number and record file first.
    if (command == "label") return RunLabel(label, context);
    if (context.port.empty()) {
        std::fputs("korvi-cli: no dock found (plug it in, or name its port with --port)\n", stderr);
        return 1;
    }
    if (command == "sync") return RunSync(context);
    return RunDockCommand(command, args, context);
}
