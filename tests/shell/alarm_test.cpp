/*
 * Checks the text form of an alarm, hour.minute.30.flags, and the block built from three stored
 * alarms. A table of texts runs through ReadAlarmText, IsAlarmText and ParseAlarmText, which must
 * agree on each. Then stored texts are taken into StoredAlarms, where a single unreadable one
 * holds back the whole block until it is set again.
 */
#include "shell/alarm.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace korvi;

namespace {

struct AlarmCase {
    const char* text;
    std::optional<AlarmRecord> alarm; // none: no alarm
};

// Hours run from 0 to 23, minutes from 0 to 59 and flags from 0 to 255. Leading zeros are accepted
// up to the field's width, so "07" and "001" pass but "007" as an hour does not. The third field
// must be exactly "30". The eleven-digit hour must be refused, not wrapped into range.
const AlarmCase kAlarmTexts[] = {
    {"7.30.30.159", AlarmRecord{7, 30, 30, 159}},
    {"0.0.30.0", AlarmRecord{0, 0, 30, 0}},
    {"23.59.30.255", AlarmRecord{23, 59, 30, 255}},
    {"07.05.30.001", AlarmRecord{7, 5, 30, 1}},
    // Fewer or more fields than four
    {"", std::nullopt},
    {"7", std::nullopt},
    {"7.30", std::nullopt},
    {"6.0", std::nullopt},
    {"7.30.30", std::nullopt},
    {"7.30.30.159.1", std::nullopt},
    {"7.30.30.159.", std::nullopt},
    {".7.30.30", std::nullopt},
    // Empty fields
    {"7..30.159", std::nullopt},
    {"7.30.30.", std::nullopt},
    {"...", std::nullopt},
    // Out of range
    {"24.0.30.0", std::nullopt},
    {"0.60.30.0", std::nullopt},
    {"0.0.30.256", std::nullopt},
    {"25.77.30.999", std::nullopt},
    // The third is 30, written so
    {"23.59.99.255", std::nullopt},
    {"0.0.31.0", std::nullopt},
    {"0.0.030.0", std::nullopt},
    {"0.0.0.0", std::nullopt},
    // Signs, spaces, other characters
    {"+7.30.30.1", std::nullopt},
    {"7.+30.30.1", std::nullopt},
    {"-0.0.30.0", std::nullopt},
    {" 7.30.30.1", std::nullopt},
    {"7.30.30.1 ", std::nullopt},
    {"7. 30.30.1", std::nullopt},
    {"7.30.30.1\n", std::nullopt},
    {"7,30,30,1", std::nullopt},
    {"0x7.30.30.1", std::nullopt},
    {"\xef\xbc\x97.30.30.1", std::nullopt}, // a full-width 7
    // Overlong numbers
    {"007.30.30.1", std::nullopt},
    {"7.030.30.1", std::nullopt},
    {"7.30.30.0255", std::nullopt},
    {"99999999999.0.30.0", std::nullopt},
};

bool Same(const AlarmRecord& a, const AlarmRecord& b) {
    return a.hour == b.hour && a.minute == b.minute && a.constant == b.constant &&
           a.flags == b.flags;
}

} // namespace

TEST(Alarm, OnlyTheFullFormIsAnAlarm) {
    for (const AlarmCase& c : kAlarmTexts) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const std::optional<AlarmRecord> read = ReadAlarmText(c.text);
        // ASSERT, because the comparison below dereferences both optionals and relies on them
        // agreeing.
        ASSERT_EQ(read.has_value(), c.alarm.has_value());
        EXPECT_EQ(IsAlarmText(c.text), c.alarm.has_value());
        if (read) {
            EXPECT_TRUE(Same(*read, *c.alarm)) << FormatAlarmText(*read);
        }
        // What is no alarm leaves the record as it was: no byte of it is taken.
        AlarmRecord kept{1, 2, 30, 3};
        // The starting record differs from the default and from each alarm in the table, so a
        // refused text that reset or partly filled it would show.
        EXPECT_EQ(ParseAlarmText(c.text, kept), c.alarm.has_value());
        EXPECT_TRUE(Same(kept, c.alarm.value_or(AlarmRecord{1, 2, 30, 3})));
    }
}

TEST(Alarm, ABlockIsMadeOnlyOfReadableAlarms) {
    StoredAlarms alarms;
    TakeStoredAlarm(0, "7.30.30.159", alarms);
    TakeStoredAlarm(1, "", alarms); // missing: the default alarm, switched off
    TakeStoredAlarm(2, "6.5.30.224", alarms);
    ASSERT_TRUE(alarms.AllReadable());
    const std::optional<AlarmBlock> block = RingAlarmBlock(alarms);
    ASSERT_TRUE(block);
    // Three records of four bytes each, in the order of the alarms. The empty second one
    // contributes 0, 0, 30, 0.
    EXPECT_EQ(*block, (AlarmBlock{7, 30, 30, 159, 0, 0, 30, 0, 6, 5, 30, 224}));
    EXPECT_EQ(UnreadableAlarmNumbers(alarms), "");

    for (const char* stored : {"25.77.30.999", "7.30", "7.30.30", "23.59.99.255"}) {
        SCOPED_TRACE(stored);
        // A copy, so each text starts from three readable alarms.
        StoredAlarms some = alarms;
        TakeStoredAlarm(1, stored, some);
        EXPECT_FALSE(some.Readable(1));
        EXPECT_EQ(some.unreadable[1], stored);
        // The record falls back to the default, so only the unreadable text tells it from an alarm
        // that is switched off.
        EXPECT_TRUE(Same(some.records[1], AlarmRecord()));
        EXPECT_FALSE(RingAlarmBlock(some)); // not one of the three goes
        EXPECT_EQ(UnreadableAlarmNumbers(some), "2");
        TakeStoredAlarm(2, stored, some);
        EXPECT_EQ(UnreadableAlarmNumbers(some), "2, 3");
        // Set again, it is what was set.
        some.Set(1, {21, 15, 30, 0});
        some.Set(2, {6, 0, 30, 128});
        // Both alarms had to be set again before a block is made; the first was readable
        // throughout.
        ASSERT_TRUE(RingAlarmBlock(some));
        EXPECT_EQ(*RingAlarmBlock(some),
                  (AlarmBlock{7, 30, 30, 159, 21, 15, 30, 0, 6, 0, 30, 128}));
    }
}
