#include "cli/history_command.h"

#include "cli/cli_texts.h"
#include "cli/command_help.h"
#include "cli/day_range.h"
#include "cli/outside_text.h"
#include "cli/ownership_fix.h"
#include "cli/sync_printer.h"
#include "platform/unicode.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "sync/history_keeper.h"
#include "sync/history_table.h"
#include "sync/summary_history.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace korvi {

namespace {

struct HistoryOptions {
    DayRange days;
    bool csv = false;
    bool json = false; // before or after the command
};

// How long the summaries kept for the history wait for another program's
// write: briefly, since that program records them itself.
constexpr int kKeptWaitMs = 250;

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

// The fix of a history, or the folder it is made in, that this user may not
// read or write: the chown of another user's, else the chmod of this user's.
std::string AccessFix(const std::string& path) {
    std::string fix = OwnershipFix(path);
    if (!fix.empty()) return fix;
    struct stat st {};
    const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return FormatCliText(CliTextId::HistoryChmodFix, {path, folder ? "u+rwx" : "u+rw"});
}

// Why the history cannot be read, with the fix that fits the cause.
std::string UnreadableLine(const HistoryProblem& problem) {
    switch (problem.fault) {
    case HistoryFault::Busy:
        return FormatCliText(CliTextId::HistoryBusy, {problem.path});
    case HistoryFault::Broken:
        return FormatCliText(CliTextId::HistoryBroken, {problem.path, problem.detail});
    case HistoryFault::Newer:
        return FormatCliText(CliTextId::HistoryNewer, {problem.message});
    case HistoryFault::ReadOnly:
    case HistoryFault::NoAccess:
        return FormatCliText(CliTextId::HistoryUnreadableFix,
                             {problem.message, AccessFix(problem.path)});
    case HistoryFault::None:
    case HistoryFault::Other:
        break;
    }
    return FormatCliText(CliTextId::HistoryUnreadable, {problem.message});
}

// Summaries fetched that the history did not take: they are not listed. A
// program writing the history now records them itself.
std::string KeptNotice(const HistoryWrite& written) {
    if (!written.Failed() || written.left == 0 || written.problem.fault == HistoryFault::Busy)
        return {};
    return FormatCliText(
        CliTextId::HistoryKeptNotice,
        {std::to_string(written.left), WideToUtf8(HistoryCauseText(written.problem))});
}

int Print(const std::vector<DaySummary>& days, const HistoryOptions& options,
          const std::string& notice) {
    const std::unique_ptr<CliPrinter> printer =
        MakePrinter(options.json ? PrintMode::Json : PrintMode::Plain, false);
    if (!notice.empty()) printer->Notice(notice);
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
    HistoryWrite written;
    std::vector<DaySummary> days;
    if (!OpenHistory(history, DataFolder(), account, &written, kKeptWaitMs) ||
        !history.Days(account, options.days.from, options.days.to, days))
        return Fail(UnreadableLine(history.Problem()));
    const std::string notice = KeptNotice(written);
    if (!options.csv) return Print(days, options, notice);
    if (!notice.empty()) std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(notice).c_str());
    return WriteCsv(days);
}

} // namespace korvi
