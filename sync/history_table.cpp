/*
 * Turns recorded days into rows of text and joins them into a CSV file. HistoryCsv sends the
 * column names, then each day's HistoryFields, through CsvRecord. The HistoryColumn enum sets the
 * order throughout, so the names must follow it.
 */
#include "sync/history_table.h"

#include "platform/unicode.h"

#include <cmath>
#include <cstdio>

namespace korvi {

const std::array<const char*, kHistoryColumns>& HistoryColumnNames() {
    static const std::array<const char*, kHistoryColumns> names = {
        "date", "time", "steps", "water_percent", "heart_rate_bpm", "sleep_hours", "mood", "tip"};
    return names;
}

bool IsNumberColumn(int column) {
    // Works as a range, so the number columns must stay next to each other in the enum.
    return column >= kColumnSteps && column <= kColumnSleep;
}

int RowOfColumn(int column) {
    switch (column) {
    case kColumnSteps:
        return kRowSteps;
    case kColumnWater:
        return kRowWater;
    case kColumnHeart:
        return kRowHeart;
    case kColumnSleep:
        return kRowSleep;
    default:
        return kRowMood;
    }
}

double RoundFigure(double number) {
    // 7.333 becomes 733.3, then 733, then 7.33; halves round away from zero.
    return std::round(number * 100) / 100;
}

std::string FormatFigure(double number) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", RoundFigure(number));
    std::string shown = text;
    // The two decimals stop the loop at the point: "8500.00" shrinks to "8500." and then "8500",
    // keeping the zeros of the whole number.
    while (shown.back() == '0')
        shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

std::array<std::string, kHistoryColumns> HistoryFields(const DaySummary& day) {
    std::array<std::string, kHistoryColumns> fields;
    fields[kColumnDate] = day.day;
    fields[kColumnTime] = day.time;
    // A figure without a number leaves its field empty, which keeps it apart from a real zero.
    for (int column = kColumnSteps; column <= kColumnSleep; ++column)
        if (const std::optional<double> number = day.Row(RowOfColumn(column)).number)
            fields[column] = FormatFigure(*number);
    fields[kColumnMood] = day.Row(kRowMood).value;
    fields[kColumnTip] = day.tip;
    return fields;
}

std::string CsvRecord(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        // The service's texts may hold any bytes; the file is UTF-8.
        const std::string field = WideToUtf8(Utf8ToWide(fields[i]));
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            line += field;
            continue;
        }
        line += '"';
        for (char c : field) {
            // A field holding a "b", c is written as "a ""b"", c".
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    return line + "\r\n";
}

std::string HistoryCsv(const std::vector<DaySummary>& days) {
    const auto& names = HistoryColumnNames();
    std::string text = CsvRecord(std::vector<std::string>(names.begin(), names.end()));
    for (const DaySummary& day : days) {
        const auto fields = HistoryFields(day);
        text += CsvRecord(std::vector<std::string>(fields.begin(), fields.end()));
    }
    return text;
}

} // namespace korvi
