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
// The service's local times, "YYYY-MM-DD hh:mm:ss" (fields of any width), as
// the fields of a std::tm for mktime (summer time left to the zone's rules);
// false when the six numbers are not there. The fields are not checked.
bool ReadLocalTime(const std::string& text, std::tm& fields);

} // namespace korvi
