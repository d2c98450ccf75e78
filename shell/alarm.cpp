/*
 * Converts alarms between their dotted text, the record and the ring's block. ParseAlarmText takes
 * what it can get, so text that must be valid has to pass IsAlarmText first.
 */
#include "shell/alarm.h"

#include <cstdlib>

namespace korvi {

void ParseAlarmText(const std::string& text, AlarmRecord& alarm) {
    uint8_t* fields[] = {&alarm.hour, &alarm.minute, &alarm.constant, &alarm.flags};
    size_t start = 0;
    for (uint8_t* field : fields) {
        if (start > text.size()) break;
        size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? dot : dot - start);
        // An empty part keeps the old byte instead of becoming 0. A larger number wraps: 300 is
        // stored as 44.
        if (!part.empty()) *field = static_cast<uint8_t>(std::atol(part.c_str())); // the low byte
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    alarm.constant = kAlarmConstant;
}

bool IsAlarmText(const std::string& text) {
    static const long kMost[] = {23, 59, 255, 255};
    size_t start = 0;
    int field = 0;
    for (; field < 4; ++field) {
        const size_t dot = text.find('.', start);
        const std::string part =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // The limit of three digits also keeps std::stol from throwing on a number out of range.
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string::npos ||
            std::stol(part) > kMost[field])
            return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // field is the index of the last part read: "7" stops at 0 and fails, "7.30" stops at 1 and
    // passes. A fifth part lets the loop run out at 4 and fails.
    return field >= 1 && field < 4; // two fields at least, four at most
}

std::string FormatAlarmText(const AlarmRecord& alarm) {
    return std::to_string(alarm.hour) + "." + std::to_string(alarm.minute) + "." +
           std::to_string(alarm.constant) + "." + std::to_string(alarm.flags);
}

AlarmBlock BuildAlarmBlock(const std::array<AlarmRecord, 3>& alarms) {
    AlarmBlock block{};
    // Four bytes per alarm in array order, so the second alarm's minute is byte 1 * 4 + 1 = 5.
    for (size_t i = 0; i < alarms.size(); ++i) {
        block[i * 4 + 0] = alarms[i].hour;
        block[i * 4 + 1] = alarms[i].minute;
        block[i * 4 + 2] = alarms[i].constant;
        block[i * 4 + 3] = alarms[i].flags;
    }
    return block;
}

} // namespace korvi
