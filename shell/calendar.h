// Calendar days as the local clock counts them, written "YYYY-MM-DD" so that
// they sort as text: the archive's folders and the history's days.
#pragma once

#include <ctime>
#include <string>

namespace korvi {

// The local day of a moment.
std::string LocalDay(std::time_t moment);
// The day n days before day (n may be negative); empty when day is no date.
std::string DayBefore(const std::string& day, int n);

} // namespace korvi
