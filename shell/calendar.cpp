/*
 * Converts between moments and calendar text in the process's local time zone. DayBefore goes from
 * text to a moment and back through LocalDay, so its result has the same form.
 */
#include "shell/calendar.h"

#include <cstdio>

namespace korvi {

std::string LocalDay(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string DayBefore(const std::string& day, int n) {
    std::tm t{};
    if (std::sscanf(day.c_str(), "%d-%d-%d", &t.tm_year, &t.tm_mon, &t.tm_mday) != 3) return {};
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // May leave the month's range; mktime carries it over, so "2024-03-01" with n = 1 becomes day
    // 0 of March and comes out as "2024-02-29".
    t.tm_mday -= n;
    t.tm_hour = 12; // noon: a summer-time change never moves it to another day
    t.tm_isdst = -1;
    const std::time_t moment = std::mktime(&t);
    return moment == static_cast<std::time_t>(-1) ? std::string() : LocalDay(moment);
}

bool ReadLocalTime(const std::string& text, std::tm& fields) {
    std::tm t{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
        return false;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    // Assigned only after all six numbers are read, so a failed call leaves the caller's fields
    // unchanged.
    fields = t;
    return true;
}

} // namespace korvi
