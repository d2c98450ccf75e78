/*
 * Lists the days a chart covers and lines one figure of the history up with them, so that values
 * and days share their indexes.
 */
#include "sync/history_series.h"

#include "sync/history_table.h"

#include <map>

namespace korvi {

std::vector<std::string> DaysEnding(const std::string& lastDay, int count) {
    std::vector<std::string> days;
    // For a count of 3 this asks for 2, 1 and 0 days back; a day DayBefore cannot give is left
    // out.
    for (int back = count - 1; back >= 0; --back) {
        std::string day = DayBefore(lastDay, back);
        if (!day.empty()) days.push_back(std::move(day));
    }
    return days;
}

HistorySeries SeriesOf(const std::vector<DaySummary>& recorded, int column,
                       const std::vector<std::string>& range) {
    // If a day occurs twice in recorded, the later entry wins.
    std::map<std::string, std::optional<double>> byDay;
    for (const DaySummary& day : recorded)
        byDay[day.day] = day.Row(RowOfColumn(column)).number;
    HistorySeries series;
    series.days = range;
    double sum = 0;
    int counted = 0;
    for (const std::string& day : range) {
        const auto found = byDay.find(day);
        const std::optional<double> value = found == byDay.end() ? std::nullopt : found->second;
        series.values.push_back(value);
        if (value) {
            sum += *value;
            ++counted;
        }
    }
    // Days of 4000, nothing and 8000 average 6000, not 4000; with no value at all the average
    // stays unset.
    if (counted > 0) series.average = sum / counted;
    return series;
}

} // namespace korvi
