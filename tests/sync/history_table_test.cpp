// The history as a table and as a chart's series: figures, CSV records, the
// days of a range and the blanks in it.
#include "sync/history_series.h"
#include "sync/history_table.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace korvi;

namespace {

DaySummary Day(const std::string& day, std::optional<double> steps) {
    DaySummary summary;
    summary.day = day;
    summary.time = "08:00:00";
    summary.rows[kRowSteps - 1] = {true, "步数", steps ? FormatFigure(*steps) : "--", "步", steps};
    return summary;
}

} // namespace

TEST(HistoryTable, FiguresAndRecordsAreWrittenAsReadersExpect) {
    const std::pair<double, const char*> figures[] = {
        {8532, "8532"},
        {7.5, "7.5"},
        {7.333333, "7.33"},
        {6.75, "6.75"},
        {0, "0"},
        {7.999, "8"},
        {12000.0, "12000"},
        // "100000000000000万" steps: a whole number past 15 digits.
        {1e18, "1000000000000000000"}};
    for (const auto& [number, text] : figures)
        EXPECT_EQ(FormatFigure(number), text) << number;

    const std::pair<std::vector<std::string>, std::string> records[] = {
        {{"a", "b"}, "a,b\r\n"},
        {{"", ""}, ",\r\n"},
        {{"a,b"}, "\"a,b\"\r\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {{"two\nlines", "x"}, "\"two\nlines\",x\r\n"},
        {{"cr\r"}, "\"cr\r\"\r\n"},
        {{"平静"}, "平静\r\n"},
        {{"bad \xff byte"}, "bad \xEF\xBF\xBD byte\r\n"},
    };
    for (const auto& [fields, line] : records)
        EXPECT_EQ(CsvRecord(fields), line);

    DaySummary day = Day("2027-01-03", 8532);
    day.rows[kRowSleep - 1] = {true, "睡眠", "7小时30分", "", 7.5};
    day.rows[kRowMood - 1] = {true, "情绪", "平静", "", std::nullopt};
    day.tip = "tip, with a comma";
    EXPECT_EQ(HistoryCsv({day}),
              "date,time,steps,water_percent,heart_rate_bpm,sleep_hours,mood,tip\r\n"
              "2027-01-03,08:00:00,8532,,,7.5,平静,\"tip, with a comma\"\r\n");
}

TEST(HistorySeries, ARangeOfDaysWithItsBlanksAndAverage) {
    // Across a month, a year and a summer-time change, whatever the zone.
    {
        ScopedEnv zone("TZ", "Australia/Sydney");
        tzset();
        EXPECT_EQ(DaysEnding("2026-10-05", 3),
                  (std::vector<std::string>{"2026-10-03", "2026-10-04", "2026-10-05"}));
        EXPECT_EQ(DaysEnding("2027-04-05", 2),
                  (std::vector<std::string>{"2027-04-04", "2027-04-05"}));
    }
    tzset();
    EXPECT_EQ(DaysEnding("2027-01-02", 4),
              (std::vector<std::string>{"2026-12-30", "2026-12-31", "2027-01-01", "2027-01-02"}));
    EXPECT_EQ(DaysEnding("2028-03-01", 2), (std::vector<std::string>{"2028-02-29", "2028-03-01"}));
    EXPECT_EQ(DaysEnding("2027-01-02", 365).size(), 365u);
    EXPECT_EQ(DaysEnding("2027-01-02", 365).front(), "2026-01-03");

    // A recorded day whose figure is no number is as blank as a day not recorded.
    const std::vector<DaySummary> recorded = {Day("2026-12-20", 100), Day("2026-12-30", 6000),
                                              Day("2026-12-31", std::nullopt),
                                              Day("2027-01-02", 9000)};
    const HistorySeries series = SeriesOf(recorded, kColumnSteps, DaysEnding("2027-01-02", 4));
    ASSERT_EQ(series.values.size(), 4u);
    EXPECT_EQ(series.values[0], 6000);
    EXPECT_FALSE(series.values[1]);
    EXPECT_FALSE(series.values[2]);
    EXPECT_EQ(series.values[3], 9000);
    EXPECT_EQ(series.average, 7500); // of the two days with a figure, not of four
    EXPECT_FALSE(SeriesOf(recorded, kColumnSleep, DaysEnding("2027-01-02", 4)).average);
}
