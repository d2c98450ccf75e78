/*
 * Holds one table of commands and builds the help texts from it. The lookup by name, the overview
 * and the per-command help read the same rows, so a new row shows up in all three. Whether a
 * command prints events is a separate list, to be extended by hand. Rows hold text ids, and
 * CliText supplies the words when the help is built.
 */
#include "cli/command_help.h"

namespace korvi {

const std::vector<CommandHelp>& CliCommands() {
    // Row order is the order of the overview. RunRingCommand reads three alarm arguments without
    // checking how many came, so the count of 3 for set-alarms has to be enforced before it runs.
    static const std::vector<CommandHelp> commands = {
        {"find", 0, "find", CliTextId::FindSummary, CliTextId::FindDetails},
        {"info", 0, "info", CliTextId::InfoSummary, CliTextId::InfoDetails},
        {"address", 0, "address", CliTextId::AddressSummary, CliTextId::AddressDetails},
        {"set-time", 0, "set-time", CliTextId::SetTimeSummary, CliTextId::SetTimeDetails},
        {"set-alarms", 3, "set-alarms A1 A2 A3", CliTextId::SetAlarmsSummary,
         CliTextId::SetAlarmsDetails},
        {"download", 0, "download", CliTextId::DownloadSummary, CliTextId::DownloadDetails},
        {"stop", 0, "stop", CliTextId::StopSummary, CliTextId::StopDetails},
        {"init-mode", 0, "init-mode", CliTextId::InitModeSummary, CliTextId::InitModeDetails},
        {"flash", -1, "flash [--allow-downgrade] IMAGE", CliTextId::FlashSummary,
         CliTextId::FlashDetails},
        {"upload", 0, "upload", CliTextId::UploadSummary, CliTextId::UploadDetails},
        {"sync", 0, "sync", CliTextId::SyncSummary, CliTextId::SyncDetails},
        {"watch", -1, "watch [--retry SECONDS]", CliTextId::WatchSummary, CliTextId::WatchDetails},
        {"label", -1, "label [--export FILE] [--printer DEVICE|QUEUE]", CliTextId::LabelSummary,
         CliTextId::LabelDetails},
        {"doctor", 0, "doctor", CliTextId::DoctorSummary, CliTextId::DoctorDetails},
        {"archive", 0, "archive", CliTextId::ArchiveSummary, CliTextId::ArchiveDetails},
        {"export", -1, "export FILE.zip [--from YYYY-MM-DD] [--to YYYY-MM-DD]",
         CliTextId::ExportSummary, CliTextId::ExportDetails},
        {"history", -1, "history [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--csv | --json]",
         CliTextId::HistorySummary, CliTextId::HistoryDetails},
    };
    return commands;
}

// The match is exact, case included. The pointer leads into the static table, so it stays valid
// until the program ends.
const CommandHelp* FindCliCommand(const std::string& name) {
    for (const CommandHelp& command : CliCommands())
        if (name == command.name) return &command;
    return nullptr;
}

// A command missing from this list, such as label or doctor, answers false, and so does an unknown
// name.
bool HasJsonEvents(const std::string& command) {
    for (const char* name : {"find", "info", "address", "set-time", "set-alarms", "download",
                             "stop", "init-mode", "flash", "upload", "sync", "watch", "history"})
        if (command == name) return true;
    return false;
}

std::string CliOverview() {
    std::string text = CliText(CliTextId::UsageLine);
    text += CliText(CliTextId::OptionsHeading) + CliText(CliTextId::OptionsList);
    text += CliText(CliTextId::CommandsHeading);
    for (const CommandHelp& command : CliCommands()) {
        // Summaries start at column 25. "  set-alarms A1 A2 A3" has 21 characters and is padded to
        // 25; "  watch [--retry SECONDS]" has 25, over the limit of 24, so its summary goes below,
        // indented by 25 spaces.
        std::string line = std::string("  ") + command.synopsis;
        // Long synopses get their summary on the next line.
        if (line.size() > 24)
            line += "\n" + std::string(25, ' ');
        else
            line.resize(25, ' ');
        text += line + CliText(command.summary) + "\n";
    }
    text += CliText(CliTextId::HelpTail);
    return text;
}

std::string CliCommandHelp(const CommandHelp& command) {
    return FormatCliText(CliTextId::CommandUsage, {command.synopsis}) +
           FormatCliText(CliTextId::CommandSummaryLine, {CliText(command.summary)}) +
           CliText(command.details);
}

} // namespace korvi
