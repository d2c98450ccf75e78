/*
 * Turns alarm text into checked records, and records back into text or into the ring's byte block.
 * ReadAlarmText is the one parser: IsAlarmText and ParseAlarmText rest on it, and TakeStoredAlarm
 * goes through it to sort stored texts into records and kept, unreadable ones. RingAlarmBlock
 * yields a block only while no text is kept as unreadable.
 */
#include "shell/alarm.h"

namespace korvi {

namespace {

// Digits alone, one to most of them; their value, or none.
std::optional<int> Digits(const std::string& text, size_t most) {
    // The length limit also keeps value from overflowing: three digits reach 999 at most.
    if (text.empty() || text.size() > most) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<AlarmRecord> ReadAlarmText(const std::string& text) {
    std::string fields[4];
    size_t start = 0;
    for (int n = 0; n < 4; ++n) {
        const size_t dot = text.find('.', start);
        // Fields 0 to 2 must end at a dot and field 3 must not, so "7.30.30" fails at n = 2 and
        // "7.30.30.1.5" at n = 3.
        if ((dot == std::string::npos) != (n == 3)) return std::nullopt; // three dots exactly
        fields[n] = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // After the last field dot is npos and start wraps to 0, but the loop ends there and start
        // is not read again.
        start = dot + 1;
    }
    const std::optional<int> hour = Digits(fields[0], 2), minute = Digits(fields[1], 2),
                             flags = Digits(fields[3], 3);
    // The third field is compared as text, so "030" is refused, while an hour of "07" is read as 7
    // and formatted back as "7".
    if (!hour || *hour > 23 || !minute || *minute > 59 || fields[2] != "30" || !flags ||
        *flags > 255)
        return std::nullopt;
    AlarmRecord alarm;
    alarm.hour = static_cast<uint8_t>(*hour);
    alarm.minute = static_cast<uint8_t>(*minute);
    alarm.flags = static_cast<uint8_t>(*flags);
    return alarm;
}

bool IsAlarmText(const std::string& text) {
    return ReadAlarmText(text).has_value();
}

bool ParseAlarmText(const std::string& text, AlarmRecord& alarm) {
    const std::optional<AlarmRecord> read = ReadAlarmText(text);
    if (read) alarm = *read;
    return read.has_value();
}

std::string FormatAlarmText(const AlarmRecord& alarm) {
    return std::to_string(alarm.hour) + "." + std::to_string(alarm.minute) + "." +
           std::to_string(alarm.constant) + "." + std::to_string(alarm.flags);
}

AlarmBlock BuildAlarmBlock(const std::array<AlarmRecord, kAlarmCount>& alarms) {
    AlarmBlock block{};
    // Four bytes for each alarm: index 1 fills bytes 4 to 7, and three alarms fill the 12 exactly.
    for (size_t i = 0; i < alarms.size(); ++i) {
        block[i * 4 + 0] = alarms[i].hour;
        block[i * 4 + 1] = alarms[i].minute;
        block[i * 4 + 2] = alarms[i].constant;
        block[i * 4 + 3] = alarms[i].flags;
    }
    return block;
}

bool StoredAlarms::AllReadable() const {
    for (const std::string& text : unreadable)
        if (!text.empty()) return false;
    return true;
}

void StoredAlarms::Set(int index, const AlarmRecord& record) {
    records[index] = record;
    unreadable[index].clear();
}

void TakeStoredAlarm(int index, const std::string& text, StoredAlarms& alarms) {
    // The reset comes first: it drops a text kept from an earlier call, and as ParseAlarmText
    // leaves the record alone on failure, the default stays in place for an unreadable alarm.
    alarms.Set(index, AlarmRecord());
    if (!text.empty() && !ParseAlarmText(text, alarms.records[index]))
        alarms.unreadable[index] = text;
}

std::optional<AlarmBlock> RingAlarmBlock(const StoredAlarms& alarms) {
    if (!alarms.AllReadable()) return std::nullopt;
    return BuildAlarmBlock(alarms.records);
}

std::string UnreadableAlarmNumbers(const StoredAlarms& alarms) {
    std::string numbers;
    for (int n = 0; n < kAlarmCount; ++n)
        if (!alarms.Readable(n)) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n + 1);
    return numbers;
}

} // namespace korvi
