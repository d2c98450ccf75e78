/*
 * Reads --from and --to inside a command's own option loop and words the range for messages; an
 * empty date means no bound on that side.
 */
#include "cli/day_range.h"

#include "cli/cli_texts.h"
#include "sync/data_archive.h"

namespace korvi {

DayOption TakeDayOption(const std::vector<std::string>& args, size_t& i, DayRange& range,
                        std::string& problem) {
    if (args[i] != "--from" && args[i] != "--to") return DayOption::NotOne;
    std::string& date = args[i] == "--from" ? range.from : range.to;
    // A date already filled means the option came twice. i has not moved yet, so it still points
    // at the option.
    if (i + 1 >= args.size() || !date.empty()) return DayOption::Usage;
    date = args[++i];
    if (IsArchiveDate(date)) return DayOption::Taken;
    // i is on the date by now, hence i - 1 for the option. The bad date stays in range, so the
    // caller has to stop here.
    problem = FormatCliText(CliTextId::NotADate, {args[i - 1], date});
    return DayOption::BadDate;
}

std::string DaysOf(const DayRange& range) {
    if (range.from.empty() && range.to.empty()) return {};
    if (range.to.empty()) return FormatCliText(CliTextId::DaysFrom, {range.from});
    if (range.from.empty()) return FormatCliText(CliTextId::DaysTo, {range.to});
    return FormatCliText(CliTextId::DaysFromTo, {range.from, range.to});
}

} // namespace korvi
