// The ring's three alarm clocks: the record, its text form in setting.ini
// ("hour.minute.30.flags") and the 12-byte block the ring takes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvi {

// Flags: bit 0 Monday ... bit 6 Sunday, bit 7 alarm switched on.
inline constexpr uint8_t kAlarmEnabled = 0x80;
inline constexpr uint8_t kAlarmConstant = 30;

struct AlarmRecord {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t constant = kAlarmConstant; // always 30 on the wire
    uint8_t flags = 0;
};

// Reads "hour.minute.x.flags" into the record: up to four decimal fields, each
// kept as its low byte; a missing or empty field leaves its byte unchanged.
// The third byte always ends up 30.
void ParseAlarmText(const std::string& text, AlarmRecord& alarm);
// Whether the text is an alarm the ring can take: two to four decimal fields,
// hour 0-23, minute 0-59, the third 0-255, flags 0-255.
bool IsAlarmText(const std::string& text);
// "%d.%d.%d.%d" of the four bytes.
std::string FormatAlarmText(const AlarmRecord& alarm);

using AlarmBlock = std::array<uint8_t, 12>;
AlarmBlock BuildAlarmBlock(const std::array<AlarmRecord, 3>& alarms);

} // namespace korvi
