// The history as a table: one line per recorded day, the same columns in the
// CSV file, korvi-cli's lines and its JSON. Numbers are in the columns'
// measures (water in percent, heart rate in beats per minute, sleep in
// hours); a figure the service did not send as a number is empty.
#pragma once

#include "shell/calendar.h"
#include "sync/summary_history.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace korvi {

enum HistoryColumn {
    kColumnDate,
    kColumnTime,
    kColumnSteps,
    kColumnWater,
    kColumnHeart,
    kColumnSleep,
    kColumnMood,
    kColumnTip,
    kHistoryColumns,
};

// The names of the columns, as the CSV header and the JSON members have them.
const std::array<const char*, kHistoryColumns>& HistoryColumnNames();

// Whether the column holds a number (else text).
bool IsNumberColumn(int column);
// The summary row a number column is read from.
int RowOfColumn(int column);

// A figure as the table holds it, to two decimals, and as it writes it:
// whole numbers without a point, others with at most two decimals ("8532",
// "7.5", "7.33").
double RoundFigure(double number);
std::string FormatFigure(double number);

// The day's fields in column order; a missing number is empty.
std::array<std::string, kHistoryColumns> HistoryFields(const DaySummary& day);

// One CSV record (RFC 4180: a field with a comma, a quote or a line break is
// quoted, its quotes doubled; the line ends with CR LF), always valid UTF-8.
std::string CsvRecord(const std::vector<std::string>& fields);
// The header line and a line per day.
std::string HistoryCsv(const std::vector<DaySummary>& days);

} // namespace korvi
