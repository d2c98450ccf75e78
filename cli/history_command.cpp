#include "cli/history_command.h"

#include "cli/cli_texts.h"
#include "cli/command_help.h"
#include "cli/outside_text.h"
#include "cli/sync_printer.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "sync/data_archive.h"
#include "sync/history_table.h"
#include "sync/summary_history.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace korvi {

namespace {

int Usage() {
    if (const CommandHelp* help = FindCliCommand("history"))
        std::fputs(CliCommandHelp(*help).c_str(), stderr);
    return 2;
}

int Fail(const std::string& line) {
    std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(line).c_str());
    return 1;
}

// The days asked for, as the empty history's line names them.
std::string DaysAsked(const HistoryOptions& options) {
    if (options.from.empty() && options.to.empty()) return {};
    if (options.to.empty()) return FormatCliText(CliTextId::DaysFrom, {options.from});
    if (options.from.empty()) return FormatCliText(CliTextId::DaysTo, {options.to});
    return FormatCliText(CliTextId::DaysFromTo, {options.from, options.to});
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
std::string PlainLine(const DaySummary& day) {
    std::string line;
    for (std::string field : HistoryFields(day)) {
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
        printer->Notice(FormatCliText(CliTextId::HistoryEmpty, {DaysAsked(options)}));
        return printer->Finish({});
    }
    const auto& names = HistoryColumnNames();
    printer->PlainLine(CliText(CliTextId::HistoryHeader));
    for (const DaySummary& day : days) {
        const auto fields = HistoryFields(day);
        std::vector<Field> record;
        for (int column = 0; column < kHistoryColumns; ++column)
            record.push_back(IsNumberColumn(column)
                                 ? FigureField(names[column], day.Row(RowOfColumn(column)).number)
                                 : TextField(names[column], fields[column]));
        printer->Record("day", record, PlainLine(day));
    }
    const int status = printer->Finish({});
    return std::ferror(stdout) && errno == EPIPE ? 141 : status;
}

} // namespace

bool ParseHistoryArgs(const std::vector<std::string>& args, HistoryOptions& options,
                      std::string& badDate) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--from" || args[i] == "--to") {
            std::string& date = args[i] == "--from" ? options.from : options.to;
            if (i + 1 >= args.size() || !date.empty()) return false;
            date = args[++i];
            if (!IsArchiveDate(date)) badDate = args[i - 1] + " " + date;
        } else if (args[i] == "--csv" && !options.csv) {
            options.csv = true;
        } else if (args[i] == "--json") {
            options.json = true;
        } else {
            return false;
        }
    }
    return !(options.csv && options.json);
}

int RunHistoryCommand(const std::vector<std::string>& args, bool json) {
    HistoryOptions options;
    options.json = json;
    std::string badDate;
    if (!ParseHistoryArgs(args, options, badDate)) return Usage();
    if (!badDate.empty()) {
        const size_t space = badDate.find(' ');
        std::fprintf(stderr, "korvi-cli: %s\n",
                     ForPeople(FormatCliText(CliTextId::NotADate,
                                             {badDate.substr(0, space), badDate.substr(space + 1)}))
                         .c_str());
        return 2;
    }
    // Whose history: the account of session.ini; the token is not needed.
    Settings settings;
    LoadSettings(settings);
    const HistoryAccount account = AccountOf(settings.session);
    if (!account.IsKnown()) return Fail(CliText(CliTextId::HistoryNotSignedIn));
    SummaryHistory history;
    std::vector<DaySummary> days;
    if (!OpenHistory(history, DataFolder(), account) ||
        !history.Days(account, options.from, options.to, days))
        return Fail(FormatCliText(CliTextId::HistoryUnreadable, {history.Error()}));
    return options.csv ? WriteCsv(days) : Print(days, options);
}

} // namespace korvi
