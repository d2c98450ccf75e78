// korvi-cli: the dock and cloud operations of korvi without a window, for
// scripts and cron jobs.
#include "cli/archive_commands.h"
#include "cli/cli_texts.h"
#include "cli/command_help.h"
#include "cli/commands.h"
#include "cli/failure_lines.h"
#include "cli/history_command.h"
#include "cli/interruption.h"
#include "cli/ownership_fix.h"
#include "cli/sync_printer.h"
#include "dock/dock_discovery.h"
#include "dock/dock_port.h"
#include "platform/ini_file.h"
#include "platform/locale_output.h"
#include "platform/standard_fds.h"
#include "shell/alarm.h"
#include "shell/language.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace korvi;

namespace {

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
    std::fputs(CliOverview().c_str(), stderr);
    return 2;
}

// Help asked for is the command's output: standard output, success.
int Help(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // First of all, before anything can start a thread: every thread leaves
    // the stop signals to the job that takes them in order.
    BlockStopSignals();
    OpenStandardDescriptors();
    // In a terminal of another character set (zh_CN.GB18030) the texts come
    // in that set; --json stays UTF-8, as JSON is.
    if (const std::string charset = LocaleCharsetToConvertTo(); !charset.empty()) {
        // history's --csv and --json, after the command, too.
        bool jsonAsked = false;
        for (int a = 1; a < argc; ++a)
            jsonAsked = jsonAsked || std::strcmp(argv[a], "--json") == 0 ||
                        std::strcmp(argv[a], "--csv") == 0;
        ConvertStreamTo(&stderr, charset);
        if (!jsonAsked) ConvertStreamTo(&stdout, charset);
    }
    // Every text of the run, usage errors and --help too, speaks the
    // language of the setting, else of the locale. Only read: --help makes
    // no data folder.
    SetProgramLanguage(ChooseLanguage(ReadLanguageSetting()));
    CliContext context;
    bool portGiven = false;
    bool json = false, verbose = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            context.port = argv[++i];
            portGiven = true;
        } else if (std::strcmp(argv[i], "--dock-wait") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long seconds = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || seconds < 0 || seconds > 3600) return Usage();
            context.dockWaitMs = static_cast<int>(seconds * 1000);
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            SetFrameObserver(TraceFrame);
        } else if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return Help(CliOverview());
        } else if (std::strcmp(argv[i], "--version") == 0) {
            return Help("korvi-cli " KORVI_VERSION "\n");
        } else {
            return Usage();
        }
    }
    if (i >= argc) return Usage();
    const std::string command = argv[i++];
    const std::vector<std::string> args(argv + i, argv + argc);

    const CommandHelp* known = FindCliCommand(command);
    if (!known) return Usage();
    // Only a command with a job takes the stop signals, to end in order; any
    // other ends at one at once (export until its job begins and takes them).
    if (!TakesStopSignals(command)) LetStopSignalsEnd();
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") return Help(CliCommandHelp(*known));
    // The commands that print reports of their own have no events.
    if (json && !HasJsonEvents(command)) {
        std::fprintf(stderr, "korvi-cli: %s\n",
                     FormatCliText(CliTextId::JsonNotAvailable, {command}).c_str());
        return Usage();
    }
    // Settings that cannot be read are said, not taken for empty ones.
    if (command != "doctor")
        for (const char* name : {"setting.ini", "session.ini"}) {
            const std::string file = DataFolder() + name;
            const std::string why = IniReadProblem(file);
            if (why.empty()) continue;
            const std::string owned = OwnershipFix(file);
            std::fprintf(stderr, "korvi-cli: %s; %s\n",
                         FormatCliText(CliTextId::SettingsFileUnreadable, {file, why}).c_str(),
                         (owned.empty() ? FormatCliText(CliTextId::SettingsFileFix, {file}) : owned)
                             .c_str());
            return 1;
        }
    // The archive's commands need neither dock nor service.
    if (command == "archive" || command == "export") return RunArchiveCommand(command, args);
    // Nor does the history of home summaries.
    if (command == "history") return RunHistoryCommand(args, json);
    LabelOptions label;
    WatchOptions watch;
    FlashOptions flash;
    if (known->args >= 0     ? args.size() != static_cast<size_t>(known->args)
        : command == "watch" ? !ParseWatchArgs(args, watch)
        : command == "flash" ? !ParseFlashArgs(args, flash)
                             : !ParseLabelArgs(args, label))
        return Usage();
    // An alarm the ring cannot take is a usage error, before any traffic.
    if (command == "set-alarms")
        for (const std::string& alarm : args)
            if (!IsAlarmText(alarm)) {
                std::fprintf(stderr, "korvi-cli: %s\n",
                             FormatCliText(CliTextId::NotAnAlarm, {alarm}).c_str());
                std::fputs(CliCommandHelp(*known).c_str(), stderr);
                return 2;
            }
    const std::unique_ptr<CliPrinter> printer =
        MakePrinter(json                    ? PrintMode::Json
                    : isatty(STDOUT_FILENO) ? PrintMode::Terminal
                                            : PrintMode::Plain,
                    verbose);
    context.printer = printer.get();
    context.verbose = verbose;
    // Looks for the dock itself, again and again.
    if (command == "watch") return RunWatch(watch, context, portGiven);
    if (command == "upload") return RunUpload(context);
    // Needs no dock; checks the one --port names instead of the configured one.
    if (command == "doctor") return RunDoctor(context);

    // A configured "Dock" that does not exist is no dock.
    if (!portGiven)
        context.port =
            DockPortFor(WideToUtf8(ReadIniValue(DataPath("setting.ini"), L"Setting", L"Dock")));
    if (command == "find") {
        printer->Record("dock", {TextField("port", context.port)},
                        context.port.empty() ? CliText(CliTextId::NoDock) : context.port);
        return printer->Finish(context.port.empty() ? FailedOutcome(NoDockFailure())
                                                    : CliOutcome{});
    }
    // Without a dock the label still checks its number and record file first.
    if (command == "label") return RunLabel(label, context);
    if (context.port.empty()) return printer->Finish(FailedOutcome(NoDockFailure()));
    if (command == "sync") return RunSync(context);
    return RunDockCommand(command, args, context);
}
