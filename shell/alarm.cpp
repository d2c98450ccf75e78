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
        if (!part.empty()) *field = static_cast<uint8_t>(std::atol(part.c_str())); // the low byte
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    alarm.constant = kAlarmConstant;
}

std::string FormatAlarmText(const AlarmRecord& alarm) {
    return std::to_string(alarm.hour) + "." + std::to_string(alarm.minute) + "." +
           std::to_string(alarm.constant) + "." + std::to_string(alarm.flags);
}

AlarmBlock BuildAlarmBlock(const std::array<AlarmRecord, 3>& alarms) {
    AlarmBlock block{};
    for (size_t i = 0; i < alarms.size(); ++i) {
        block[i * 4 + 0] = alarms[i].hour;
        block[i * 4 + 1] = alarms[i].minute;
        block[i * 4 + 2] = alarms[i].constant;
        block[i * 4 + 3] = alarms[i].flags;
    }
    return block;
}

} // namespace korvi
