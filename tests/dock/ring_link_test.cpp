/*
 * Runs the ring commands against a simulator process on a pseudo-terminal and checks both ends:
 * what the call returned, and what the simulator logged or stored. StartSim comes before Port(),
 * because the path belongs to the simulator running at that moment and is empty before the first
 * one. RingLink opens and closes the port around a command by itself, so a test can build one as a
 * temporary or use it again after a failure. Where the bytes matter, a SentFrames object in the
 * test collects them as hex.
 */
#include "dock/dock_result.h"
#include "dock/ring_link.h"
#include "ringsim_fixture.h"

#include <gtest/gtest.h>

using namespace korvi;

class RingLinkTest : public DockTest {};

TEST_F(RingLinkTest, DeviceInfoAndAddress) {
    StartSim({"--version", "37", "--name", "korvi-R1", "--address", "060504030201"});
    RingLink ring(Port());
    const RingIdentity id = ring.GetDeviceInfo();
    const DeviceInfo& info = id.info;
    EXPECT_TRUE(id.Whole());
    EXPECT_EQ(id.name, "korvi-R1");
    EXPECT_EQ(info.version, 37);
    // The shift drops the lowest bit: 37 is 100101 in binary, which leaves 10010, or 18.
    EXPECT_EQ(info.version >> 1, 18);
    EXPECT_EQ(info.ringPresent, 1);
    EXPECT_EQ(info.modeTag, kModeApplication);
    EXPECT_EQ(ring.GetDeviceAddress(), "060504030201");
    EXPECT_EQ(ring.port.isOpen, 0); // closed after every command
}

TEST_F(RingLinkTest, DeviceInfoWithoutRingOrInBootLoader) {
    StartSim({"--no-ring"});
    RingIdentity id = RingLink(Port()).GetDeviceInfo();
    EXPECT_EQ(id.name, "korvi");
    EXPECT_TRUE(id.infoAnswered);
    // An answer and a ring are separate facts: here the info query is answered, and the answer is
    // that no ring is there.
    EXPECT_EQ(id.info.ringPresent, 0);

    // This replaces the first simulator, so Port() has to be read again for the next link.
    StartSim({"--mode", "A"}); // the boot loader does not know its name
    id = RingLink(Port()).GetDeviceInfo();
    EXPECT_EQ(id.name, "");
    EXPECT_FALSE(id.nameAnswered);
    EXPECT_FALSE(id.infoAnswered);
    EXPECT_EQ(id.info.modeTag, 0u);
    EXPECT_EQ(id.info.version, 0);
    EXPECT_EQ(sim_->Requests(), std::vector<std::string>{"0C"}); // asked, and silent
}

TEST_F(RingLinkTest, ModeInfoFromTheApplicationOrTheBootLoader) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool answered;
        uint32_t modeTag;
        int16_t version;
    };
    const Case cases[] = {
        {"application", {"--version", "37"}, true, kModeApplication, 37},
        {"boot loader", {"--mode", "A", "--version", "39"}, true, kModeBootLoader, 39},
        {"silent ring", {"--silent-op", "1"}, false, 0, 0},
        {"reply one byte too long", {"--wrong-length", "1"}, false, 0, 0},
        {"reply of another opcode", {"--wrong-opcode", "1"}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.options);
        SentFrames sent;
        RingLink ring(Port());
        DeviceInfo info;
        // No case expects 99, so a version left untouched by a failed call shows up instead of
        // passing as 0.
        info.version = 99; // cleared however it ends
        EXPECT_EQ(ring.GetModeInfo(info), c.answered);
        EXPECT_EQ(info.modeTag, c.modeTag);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.ringPresent, c.answered ? 1 : 0);
        // Header 77, opcode 01, payload length 00. The single entry also shows that a silent or
        // malformed reply is not followed by a second try.
        EXPECT_EQ(sent.Get(), std::vector<std::string>{"770100"}); // no name query
        EXPECT_EQ(ring.port.isOpen, 0);
    }
    RingLink nowhere("/dev/no-such-dock");
    DeviceInfo info;
    EXPECT_FALSE(nowhere.GetModeInfo(info));
}

TEST_F(RingLinkTest, AskingTheRingTellsItsApplicationFromItsBootLoader) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string ringName;
        bool bootLoader;
        bool answered;
        int16_t version;
        uint32_t modeTag;
    };
    // The boot loader is known by a missing name together with a mode reply. In the third case
    // opcode 1 is not silenced, yet the ring counts as not answering, because an application is
    // expected to give its name.
    const Case cases[] = {
        {"application", {"--version", "37"}, "korvi", false, true, 37, kModeApplication},
        {"boot loader", {"--mode", "A", "--version", "35"}, "", true, true, 35, kModeBootLoader},
        {"application without a name", {"--silent-op", "12"}, "", false, false, 0, 0},
        {"nothing answers", {"--silent"}, "", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.options);
        const RingAnswer answer = AskRing(Port());
        EXPECT_EQ(answer.name, c.ringName);
        EXPECT_EQ(answer.bootLoader, c.bootLoader);
        EXPECT_EQ(answer.Answered(), c.answered);
        EXPECT_EQ(answer.info.version, c.version);
        EXPECT_EQ(answer.info.modeTag, c.modeTag);
    }
}

TEST_F(RingLinkTest, NoNameMeansTheInfoQueryIsNotSent) {
    // The option is decimal: 12 is 0C, the opcode in the frame below. The info query would be
    // answered here, so its absence is the link's own choice.
    StartSim({"--silent-op", "12"});
    SentFrames sent;
    RingLink ring(Port());
    const RingIdentity id = ring.GetDeviceInfo();
    EXPECT_FALSE(id.nameAnswered);
    EXPECT_EQ(id.info.version, 0);
    EXPECT_EQ(sent.Get(), std::vector<std::string>{"770C00"});
}

TEST_F(RingLinkTest, SetTimeAndAlarmsReachTheRing) {
    StartSim();
    SentFrames sent;
    RingLink ring(Port());
    std::time_t before = std::time(nullptr);
    EXPECT_EQ(ring.SyncTime(), DOCK_OK);
    // Each record becomes four bytes in field order: 7, 30, 30, 0x91 gives 071E1E91. The empty
    // record is not all zero: it gives 00001E00, its third byte being 30 by default.
    std::array<AlarmRecord, 3> alarms{AlarmRecord{7, 30, 30, 0x91}, AlarmRecord{},
                                      AlarmRecord{23, 59, 30, 0xFF}};
    EXPECT_EQ(ring.SetAlarms(BuildAlarmBlock(alarms)), DOCK_OK);

    auto state = sim_->ReadState();
    EXPECT_EQ(state["alarms"], "071E1E9100001E00173B1EFF");
    // Entry 1 is the alarm frame, since SyncTime sent entry 0. Its length byte 0C is 12, three
    // records of four bytes.
    EXPECT_EQ(sent.Get().at(1), "770A0C071E1E9100001E00173B1EFF");
    // The clock is this computer's local time (the second may have turned).
    std::tm local{};
    localtime_r(&before, &local);
    auto payload = BuildTimePayload(local);
    std::string clock = state["clock"];
    ASSERT_EQ(clock.size(), 16u);
    char expected[17];
    std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X", payload[0], payload[1], payload[2],
                  payload[3]);
    // Eight digits are the first four bytes. The comparison stops before the hour, which sits at
    // digits 8 and 9.
    EXPECT_EQ(clock.substr(0, 8), expected);
    EXPECT_EQ(sent.Get().at(0).substr(0, 6), "770908");
}

TEST_F(RingLinkTest, SetCommandResults) {
    struct Case {
        std::vector<std::string> options;
        int result;
    };
    // The reply faults are set per opcode, so they are given twice: 9 for the time and 10 (0A) for
    // the alarms. Both commands then have to end with the same result.
    const Case cases[] = {
        {{}, DOCK_OK},
        {{"--refuse"}, DOCK_FAILED},
        {{"--wrong-length", "9", "--wrong-length", "10"}, DOCK_BAD_LENGTH},
        {{"--wrong-opcode", "9", "--wrong-opcode", "10"}, DOCK_BAD_COMMAND},
        {{"--silent"}, DOCK_READ_FAILED},
    };
    for (const Case& c : cases) {
        StartSim(c.options);
        RingLink ring(Port());
        EXPECT_EQ(ring.SyncTime(), c.result) << testing::PrintToString(c.options);
        EXPECT_EQ(ring.SetAlarms(AlarmBlock{}), c.result) << testing::PrintToString(c.options);
    }
}

TEST_F(RingLinkTest, PortThatCannotBeOpened) {
    RingLink ring("/dev/no-such-dock");
    DeviceInfo info;
    EXPECT_EQ(ring.SyncTime(), DOCK_OPEN_FAILED);
    EXPECT_EQ(ring.SetAlarms(AlarmBlock{}), DOCK_OPEN_FAILED);
    EXPECT_FALSE(ring.GetDeviceInfo().nameAnswered);
    EXPECT_EQ(ring.GetDeviceAddress(), "");
    EXPECT_EQ(ring.StopTransfer(), DOCK_OPEN_FAILED);
    // Not cancelled, so the result below comes from the failed open.
    std::atomic<bool> cancel{false};
    EXPECT_EQ(ring.DownloadDataFile(cancel), DOCK_OPEN_FAILED);
}

TEST_F(RingLinkTest, PortInUseFailsToOpen) {
    StartSim();
    RingLink holder(Port());
    // The port is opened directly and stays open, unlike in a command, which would close it again
    // before the other link tried.
    ASSERT_TRUE(holder.port.Open(sim_->Port()));
    RingLink ring(Port());
    EXPECT_EQ(ring.SyncTime(), DOCK_OPEN_FAILED);
    holder.port.Close();
    EXPECT_EQ(ring.SyncTime(), DOCK_OK);
}

TEST_F(RingLinkTest, StopAndInitialisationMode) {
    StartSim();
    RingLink ring(Port());
    EXPECT_EQ(ring.StopTransfer(), DOCK_OK);
    EXPECT_EQ(ring.EnterInitMode(), DOCK_OK);
    // The simulator may write its state after the calls have returned, so the values are polled
    // for rather than read once.
    EXPECT_TRUE(sim_->WaitForState("stops", "1"));
    EXPECT_TRUE(sim_->WaitForState("init-mode", "1"));
}

// A laptop that travels: the zone changes while the program runs, and the
// ring gets the time of the zone of the moment.
TEST_F(RingLinkTest, TheClockFollowsAZoneChangedWhileRunning) {
    StartSim();
    struct Zone {
        const char* tz;
        int offsetHours;
    };
    // The sign in TZ runs against the offset: XST-9 is nine hours ahead of UTC, YST+5 five behind.
    // UTC comes again at the end to catch a zone that sticks.
    const Zone zones[] = {{"UTC0", 0}, {"XST-9", 9}, {"YST+5", -5}, {"UTC0", 0}};
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.tz);
        ScopedEnv tz("TZ", zone.tz);
        const std::time_t before = std::time(nullptr);
        ASSERT_EQ(RingLink(Port()).SyncTime(), DOCK_OK);
        const std::time_t after = std::time(nullptr);
        const std::string clock = sim_->ReadState()["clock"];
        ASSERT_EQ(clock.size(), 16u);
        // The fifth byte is the hour, in hex: "0E" is 14.
        const int hour = std::stoi(clock.substr(8, 2), nullptr, 16);
        // The hour of the zone at some second of the call.
        bool matches = false;
        for (std::time_t t = before; t <= after; ++t) {
            std::tm utc{};
            gmtime_r(&t, &utc);
            // Adding 24 keeps the sum from going negative, where % would give a negative hour: 3 h
            // UTC at -5 is 22, not -2. Past midnight it wraps: 20 h at +9 is 5.
            matches = matches || hour == (utc.tm_hour + zone.offsetHours + 24) % 24;
        }
        EXPECT_TRUE(matches) << "hour " << hour;
    }
}
