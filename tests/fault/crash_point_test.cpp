// korvi-cli sync killed at each instant that matters of the data's road
// (KORVI_CRASH_AT makes it SIGKILL itself there), then synced again: no
// data file is lost, and only the batch whose reply was lost reaches the
// service a second time, never a third.
#include "cloud/cloudsim_fixture.h"
#include "fault_fixture.h"
#include "port_free.h"

#include <gtest/gtest.h>

namespace {

class CrashPointTest : public testing::Test {
protected:
    TempDir work_;
    ScopedEnv noBus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
};

} // namespace

TEST_F(CrashPointTest, AKillAtAnyStepLosesNothingAndSendsNothingTwiceButTheBatchInFlight) {
    struct Case {
        const char* point;
        int twice; // files the service may get a second time: the batch in flight
    };
    const Case cases[] = {
        {"stored-before-its-row", 0},       {"row-before-the-acknowledgement", 0},
        {"inside-a-journal-write", 0},      {"batch-recorded-before-its-request", 0},
        {"reply-before-the-journal", 2},    {"archived-before-the-delete", 0},
        {"unlinked-before-the-journal", 0},
    };
    // Number 1 twice, with other bytes: a ring reuses its numbers.
    const std::vector<RingFile> files{{1, 500}, {2, 600}, {1, 700}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        const std::string home = work_ / ("round" + std::to_string(++round));
        const std::string dataFolder = home + "/korvi/";
        const std::string state = home + "/ring.txt";
        std::filesystem::create_directories(home);
        ScopedEnv xdg("XDG_DATA_HOME", home.c_str());
        CloudSim cloud;
        FaultyRing ring(state, files, {});
        ASSERT_FALSE(ring.Port().empty());
        WriteCliSettings(dataFolder, cloud.Url(), ring.Port(), kTestToken);
        {
            ScopedEnv crash("KORVI_CRASH_AT", c.point);
            CliRun killed({"sync"});
            EXPECT_EQ(killed.Wait(), -1) << "it did not get there";
        }
        ASSERT_TRUE(WaitUntilPortOpens(ring.Port()));
        CliRun next({"sync"});
        EXPECT_EQ(next.Wait(), 0);
        const DataFileCount count = CountDataFiles(files, state, dataFolder, cloud.UploadLog());
        EXPECT_EQ(count.gone, 3);
        EXPECT_EQ(count.lost, 0);
        EXPECT_EQ(count.twice, c.twice);
        EXPECT_LE(count.most, 2);
        EXPECT_EQ(count.received, 3); // every content reached the service
    }
}
