// The birth year of the profile, from what the service sends for it. The
// service's replies carry "age" and "showAge" sometimes as an age and
// sometimes as a year; the profile keeps a year, and only a year the user
// can have been born in goes back to the service.
#pragma once

#include <optional>
#include <string>

namespace korvi {

inline constexpr int kEarliestBirthYear = 1900;
inline constexpr int kOldestAge = 130;

// The year value means, as decimal text: a year from 1900 to thisYear is
// that year, an age from 0 to 130 is thisYear minus the age; anything else
// (text that is no whole number, a year to come, a negative number) means
// none, and the profile keeps the year it has.
std::optional<int> BirthYearFrom(const std::string& value, int thisYear);

// The year the profile's text holds when it is one the profile may send: a
// year from 1900 to thisYear written in digits alone; none otherwise.
std::optional<int> SendableBirthYear(const std::wstring& text, int thisYear);

// The year of the local calendar now.
int ThisYear();

} // namespace korvi
