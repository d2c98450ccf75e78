// The ring's three alarm clocks: the record, its text form in setting.ini
// and on korvi-cli's command line ("hour.minute.30.flags") and the 12-byte
// block the ring takes. A text that is not exactly that form is no alarm: it
// is never turned into bytes for the ring.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace korvi {

// Flags: bit 0 Monday ... bit 6 Sunday, bit 7 alarm switched on.
inline constexpr uint8_t kAlarmEnabled = 0x80;
inline constexpr uint8_t kAlarmConstant = 30;
inline constexpr int kAlarmCount = 3;

struct AlarmRecord {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t constant = kAlarmConstant; // always 30 on the wire
    uint8_t flags = 0;
};

// The alarm the text holds: four fields parted by dots, each decimal digits
// alone (no sign, no space), the hour 0-23 and the minute 0-59 in one or two
// digits, the third exactly "30", the flags 0-255 in one to three digits.
// None for any other text.
std::optional<AlarmRecord> ReadAlarmText(const std::string& text);
// Whether ReadAlarmText takes the text.
bool IsAlarmText(const std::string& text);
// The record of the text when it is an alarm; false, the record unchanged,
// when it is not.
bool ParseAlarmText(const std::string& text, AlarmRecord& alarm);
// "%d.%d.%d.%d" of the four bytes.
std::string FormatAlarmText(const AlarmRecord& alarm);

using AlarmBlock = std::array<uint8_t, 12>;
AlarmBlock BuildAlarmBlock(const std::array<AlarmRecord, kAlarmCount>& alarms);

// The three alarms as setting.ini holds them. An alarm whose stored text is
// no alarm is unreadable: its record is the default (0:00, off) and its text
// is kept, so that it is neither sent nor written over until it is set again.
struct StoredAlarms {
    std::array<AlarmRecord, kAlarmCount> records{};
    // The stored text of each unreadable alarm; empty for a readable one.
    std::array<std::string, kAlarmCount> unreadable{};

    bool Readable(int index) const { return unreadable[index].empty(); }
    bool AllReadable() const;
    // The alarm is set (on the Setting page): readable from now on.
    void Set(int index, const AlarmRecord& record);
};

// One stored alarm's text into alarms: missing (empty) is the default alarm,
// anything ReadAlarmText refuses is unreadable.
void TakeStoredAlarm(int index, const std::string& text, StoredAlarms& alarms);

// The block a sync sends the ring; none while an alarm is unreadable: the
// ring keeps the alarms it has rather than take one made from a setting that
// cannot be read (the block sets all three at once).
std::optional<AlarmBlock> RingAlarmBlock(const StoredAlarms& alarms);

// The unreadable alarms by number (from 1): "2", "1, 3"; empty when none.
std::string UnreadableAlarmNumbers(const StoredAlarms& alarms);

} // namespace korvi
