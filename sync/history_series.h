// One figure of the history over a range of days, as a chart draws it: a
// value for each day that has one, nothing for the others (a day without a
// summary is no day of zero steps), and the average of the days with one.
#pragma once

#include "sync/summary_history.h"

#include <optional>
#include <string>
#include <vector>

namespace korvi {

// The count days ending with lastDay ("YYYY-MM-DD"), oldest first.
std::vector<std::string> DaysEnding(const std::string& lastDay, int count);

struct HistorySeries {
    std::vector<std::string> days;             // the range, oldest first
    std::vector<std::optional<double>> values; // the figure of each day, if it has one
    std::optional<double> average;             // of the days that have one
};

// The figure of the history column (kColumnSteps … kColumnSleep) for each
// day of range; recorded may hold other days too.
HistorySeries SeriesOf(const std::vector<DaySummary>& recorded, int column,
                       const std::vector<std::string>& range);

} // namespace korvi
