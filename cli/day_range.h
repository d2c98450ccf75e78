// The range of days that export and history take: --from and --to, each a
// YYYY-MM-DD date, both included, either one left out for no bound.
#pragma once

#include <string>
#include <vector>

namespace korvi {

struct DayRange {
    std::string from;
    std::string to;
};

enum class DayOption {
    NotOne,  // args[i] is neither --from nor --to
    Taken,   // its date is in the range; i is on the date
    Usage,   // no date follows, or the option came before
    BadDate, // the date is no YYYY-MM-DD; problem says so
};

// Takes the option at args[i] and the date after it into range.
DayOption TakeDayOption(const std::vector<std::string>& args, size_t& i, DayRange& range,
                        std::string& problem);

// The range as the messages name it (" from X to Y"; empty for all days).
std::string DaysOf(const DayRange& range);

} // namespace korvi
