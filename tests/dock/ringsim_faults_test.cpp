// The ring simulator's faults that stand for what probes met on real rings:
// a lost device-info reply, a late reply, an update that did not take and a
// ring that sits in its boot loader. Each is driven through the program's
// own links, as the tests that use them do.
#include "dock/dock_result.h"
#include "dock/firmware_update.h"
#include "dock/flash_link.h"
#include "dock/ring_link.h"
#include "ringsim_fixture.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace korvi;

namespace {

std::string WriteImage(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Writes the image into a ring that is in its boot loader, has it checked and
// restarted: the restart's own poll result (DOCK_OK once the new application
// announced itself).
int FlashAndRestart(FlashLink& link, int restartPollMs) {
    if (link.BeginFlash() != DOCK_OK) return DOCK_FAILED;
    int result = DOCK_MORE_BLOCKS;
    while (result == DOCK_MORE_BLOCKS)
        result = link.SendNextBlock();
    if (result != DOCK_OK) return result;
    link.DrainInput();
    result = link.Verify(true);
    for (int tick = 0; tick < kMaxPollTicks && result == DOCK_READ_FAILED; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
        result = link.Verify(false);
    }
    if (result != DOCK_OK) return DOCK_VERIFY_FAILED;
    // The acknowledgement may miss its short read on a loaded machine: the
    // poll passes it over.
    result = link.Restart(true);
    if (result != DOCK_OK && result != DOCK_READ_FAILED) return result;
    return link.Restart(false, restartPollMs);
}

} // namespace

class RingsimFaultTest : public DockTest {
protected:
    TempDir files_;
};

TEST_F(RingsimFaultTest, TheHelpTellsEveryFault) {
    const ProcessResult help = RunProcess({RINGSIM_PATH, "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* option : {"--silent-op OP[:N]", "--late-reply OP:MS[:N]", "--boot-loader",
                               "--restart-old-version", "--no-announcement"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // A value refused ends the run before the help that follows it; one taken
    // would reach the help (and never start a ring that waits).
    const std::pair<const char*, const char*> wrongs[] = {
        {"--silent-op", "1:x"},    {"--silent-op", "300"},  {"--silent-op", "1:2:3"},
        {"--late-reply", "1"},     {"--late-reply", "1:x"}, {"--late-reply", "1:100:2:3"},
        {"--late-reply", "-1:100"}};
    for (const auto& [option, wrong] : wrongs)
        EXPECT_EQ(RunProcess({RINGSIM_PATH, option, wrong, "--help"}).exitCode, 2)
            << option << " " << wrong;
}

// The device-info query lost every time, or only the first times, by either
// of the ring's programs.
TEST_F(RingsimFaultTest, LostDeviceInfoReplies) {
    struct Case {
        const char* name;
        std::vector<std::string> ring;
        std::vector<bool> answered; // query after query
        uint32_t modeTag;
    };
    const Case cases[] = {
        {"every one", {"--silent-op", "1"}, {false, false, false}, kModeApplication},
        {"the first two", {"--silent-op", "1:2"}, {false, false, true}, kModeApplication},
        {"the boot loader's first",
         {"--boot-loader", "--silent-op", "0x01:1"},
         {false, true, true},
         kModeBootLoader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.ring);
        for (size_t i = 0; i < c.answered.size(); ++i) {
            SCOPED_TRACE(i);
            RingLink ring(Port());
            DeviceInfo info;
            EXPECT_EQ(ring.GetModeInfo(info), c.answered[i]);
            EXPECT_EQ(info.modeTag, c.answered[i] ? c.modeTag : 0u);
        }
        EXPECT_EQ(sim_->Requests(), std::vector<std::string>(c.answered.size(), "01"));
    }
}

// The reply comes, but after the time the program gives it; only the first
// time, or every time.
TEST_F(RingsimFaultTest, ALateReplyComesAfterItsWait) {
    struct Case {
        const char* name;
        std::string late;
        bool nextInTime;
    };
    const Case cases[] = {
        {"only the first", "0x0C:1500:1", true},
        {"every time", "12:1500", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim({"--late-reply", c.late});
        {
            DockPort port;
            ASSERT_TRUE(port.Open(Port()));
            ASSERT_GT(SendRequest(port, OP_DEVICE_NAME), 0);
            // Far within its delay: nothing yet.
            EXPECT_FALSE(ReadReply(port, 100, kRingLinkReplies, OP_DEVICE_NAME).parsed);
            const ReplyRead late = ReadReply(port, 20000, kRingLinkReplies, OP_DEVICE_NAME);
            ASSERT_TRUE(late.parsed);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(late.reply.payload.data()),
                                  late.reply.len),
                      "korvi");
            port.Close();
        }
        // The next question, with the program's own short wait for the name.
        EXPECT_EQ(AskRing(Port()).name, c.nextInTime ? "korvi" : "");
    }
}

// The image does not take: after the restart the ring runs its old firmware,
// whether it announced itself or not.
TEST_F(RingsimFaultTest, AnUpdateThatDidNotTakeLeavesTheOldVersion) {
    struct Case {
        const char* name;
        std::vector<std::string> ring;
        bool announced;
        int16_t version; // the ring's, after the restart
    };
    const Case cases[] = {
        {"the image takes", {}, true, 0x29},
        {"old version, announced", {"--restart-old-version"}, true, 35},
        {"old version, not announced", {"--restart-old-version", "--no-announcement"}, false, 35},
        {"new version, not announced", {"--no-announcement"}, false, 0x29},
    };
    const std::string image = WriteImage(files_ / "app.rom", ringsim::BuildRomImage(0x29, 64));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--boot-loader", "--version", "35", "--verify-delay", "0"};
        options.insert(options.end(), c.ring.begin(), c.ring.end());
        StartSim(options);
        FlashLink link(Port());
        ASSERT_TRUE(link.LoadRomImage(image));
        // Without an announcement, the poll waits out a time far longer than
        // the restart takes.
        EXPECT_EQ(FlashAndRestart(link, c.announced ? 20000 : 1500),
                  c.announced ? DOCK_OK : DOCK_READ_FAILED);
        link.CloseFlashPort();
        ASSERT_TRUE(sim_->WaitForState("mode", "B"));
        const RingAnswer answer = AskRing(Port());
        ASSERT_TRUE(answer.Answered());
        const DeviceInfo& info = answer.info;
        EXPECT_EQ(info.modeTag, kModeApplication);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(sim_->ReadState()["restarts"], "1");
    }
}

// A ring that sits in its boot loader tells what it is, and nothing of the
// application's.
TEST_F(RingsimFaultTest, TheBootLoaderAnswersOnlyAsOne) {
    struct Case {
        const char* name;
        std::vector<std::string> ring;
        bool application;
    };
    const Case cases[] = {
        {"application", {}, true},
        {"boot loader", {"--boot-loader"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--file", "7:300"};
        options.insert(options.end(), c.ring.begin(), c.ring.end());
        StartSim(options);
        const RingAnswer answer = AskRing(Port());
        EXPECT_EQ(answer.bootLoader, !c.application);
        EXPECT_EQ(answer.info.modeTag, c.application ? kModeApplication : kModeBootLoader);
        EXPECT_EQ(answer.name, c.application ? "korvi" : "");
        RingLink ring(Port());
        EXPECT_EQ(ring.GetDeviceAddress(), c.application ? "A1B2C3D4E5F6" : "");
        const int expected = c.application ? DOCK_OK : DOCK_READ_FAILED;
        EXPECT_EQ(ring.SyncTime(), expected);
        EXPECT_EQ(ring.SetAlarms(AlarmBlock{}), expected);
        const std::atomic<bool> cancel{false};
        EXPECT_EQ(ring.DownloadDataFile(cancel) == DOCK_OK, c.application);
        auto state = sim_->ReadState();
        EXPECT_EQ(state["files-left"], c.application ? "0" : "1");
        EXPECT_EQ(state["mode"], c.application ? "B" : "A");
    }
}
