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

std::string FormatFigure(double number) {
    char text[64];
    const double rounded = std::round(number * 100) / 100;
    if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", rounded);
        return text;
    }
    std::snprintf(text, sizeof text, "%.2f", rounded);
    std::string shown = text;
    while (shown.back() == '0')
        shown.pop_back();
    return shown;
}

std::array<std::string, kHistoryColumns> HistoryFields(const DaySummary& day) {
    std::array<std::string, kHistoryColumns> fields;
    fields[kColumnDate] = day.day;
    fields[kColumnTime] = day.time;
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
    t.tm_mday -= n;
    t.tm_hour = 12; // noon: a summer-time change never moves it to another day
    t.tm_isdst = -1;
    const std::time_t moment = std::mktime(&t);
    return moment == static_cast<std::time_t>(-1) ? std::string() : LocalDay(moment);
}

} // namespace korvi
