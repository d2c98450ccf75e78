// The figures of the service's home summary as numbers. The service sends
// each row's value as text ("8,532", "61", "72", "7.5", "7小时30分", "平静"),
// meant for people; the history keeps the number where the text reads as
// one, so that days can be drawn and averaged.
#pragma once

#include <optional>
#include <string>

namespace korvi {

// The rows of a summary, by the service's row type.
enum SummaryRowType {
    kRowSteps = 1,
    kRowWater = 2, // percent
    kRowHeart = 3, // beats per minute
    kRowSleep = 4, // hours
    kRowMood = 5,  // text only
};
inline constexpr int kSummaryRows = 5;

// The number a row's value holds, in the row's own measure (sleep in hours,
// also when the text gives hours and minutes or minutes alone); nullopt
// when it holds none: mood, an empty or placeholder value ("--", "暂无"),
// text before the number, a range ("60-80") or a negative figure. A number
// may be followed by words or its unit ("72 bpm", "61%", "8532步"); "万"
// after it counts ten thousand ("1.2万" steps).
std::optional<double> ReadSummaryNumber(int rowType, const std::string& value,
                                        const std::string& unit);

} // namespace korvi
