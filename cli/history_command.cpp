#include "cli/history_command.h"

#include "cli/cli_texts.h"
#include "cli/command_help.h"
#include "cli/day_range.h"
#include "cli/outside_text.h"
#include "cli/ownership_fix.h"
#include "cli/sync_printer.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "sync/history_table.h"
#include "sync/summary_history.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace korvi {

namespace {

struct HistoryOptions {
    DayRange days;
    bool csv = false;
    bool json = false; // before or after the command
};

int Usage() {
    if (const CommandHelp* help = FindCliCommand("history"))
        std::fputs(CliCommandHelp(*help).c_str(), stderr);
    return 2;
}

int Fail(const std::string& line) {
    std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(line).c_str());
    return 1;
}

// The file as it is written: CSV is bytes for other programs, UTF-8 in any
// terminal. A reader that went away is exit 141, as for the other commands.
int WriteCsv(const std::vector<DaySummary>& days) {
    const std::string text = HistoryCsv(days);
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return 0;
    if (errno == EPIPE) return 141;
    return Fail(FormatCliText(CliTextId::HistoryNotWritten, {std::strerror(errno)}));
}

// The plain line of a day: its fields two spaces apart, "-" for what is
// missing; a line break in the service's texts would end the line early.
std::string PlainLine(std::array<std::string, kHistoryColumns> fields) {
    std::string line;
    for (std::string& field : fields) {
        for (char& c : field)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        if (!line.empty()) line += "  ";
        line += field.empty() ? "-" : field;
    }
    return line;
}

int Print(const std::vector<DaySummary>& days, const HistoryOptions& options) {
    const std::unique_ptr<CliPrinter> printer =
        MakePrinter(options.json ? PrintMode::Json : PrintMode::Plain, false);
    if (days.empty()) {
        printer->Notice(FormatCliText(CliTextId::HistoryEmpty, {DaysOf(options.days)}));
        return printer->Finish({});
    }
    const auto& names = HistoryColumnNames();
    printer->PlainLine(CliText(CliTextId::HistoryHeader));
    for (const DaySummary& day : days) {
        const auto fields = HistoryFields(day);
        std::vector<Field> record;
        for (int column = 0; column < kHistoryColumns; ++column) {
            const std::optional<double> number = day.Row(RowOfColumn(column)).number;
            record.push_back(
                IsNumberColumn(column)
                    ? FigureField(names[column],
                                  number ? std::optional(RoundFigure(*number)) : std::nullopt)
                    : TextField(names[column], fields[column]));
        }
        printer->Record("day", record, PlainLine(fields));
    }
    const int status = printer->Finish({});
    return std::ferror(stdout) && errno == EPIPE ? 141 : status;
}

} // namespace

int RunHistoryCommand(const std::vector<std::string>& args, bool json) {
    HistoryOptions options;
    options.json = json;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string problem;
        const DayOption option = TakeDayOption(args, i, options.days, problem);
        if (option == DayOption::Usage) return Usage();
        if (option == DayOption::BadDate) {
            std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(problem).c_str());
            return 2;
        }
        if (option == DayOption::Taken) continue;
        if (args[i] == "--csv" && !options.csv)
            options.csv = true;
        else if (args[i] == "--json")
            options.json = true;
        else
            return Usage();
    }
    if (options.csv && options.json) return Usage();
    // Whose history: the account of session.ini; the token is not needed.
    Settings settings;
    LoadSettings(settings);
    const HistoryAccount account = AccountOf(settings.session);
    if (!account.IsKnown()) return Fail(CliText(CliTextId::HistoryNotSignedIn));
    SummaryHistory history;
    std::vector<DaySummary> days;
    if (!OpenHistory(history, DataFolder(), account) ||
        !history.Days(account, options.days.from, options.days.to, days)) {
        // The history, or the data folder it is made in, of another user's.
        std::string owned = OwnershipFix(DataFolder() + SummaryHistory::kFileName);
        if (owned.empty()) owned = OwnershipFix(DataFolder());
        return Fail(owned.empty()
                        ? FormatCliText(CliTextId::HistoryUnreadable, {history.Error()})
                        : FormatCliText(CliTextId::HistoryUnreadableFix, {history.Error(), owned}));
    }
    return options.csv ? WriteCsv(days) : Print(days, options);
}

} // namespace korvi
