// korvi-cli sync killed with SIGKILL at random points of paced syncs, again
// and again: after every kill each data file the ring gave up is whole on
// disk or with the service, and the next sync succeeds. KORVI_KILLS and
// KORVI_KILL_SECONDS set how many kills and how long at most (a longer loop
// by hand: scripts/kill-loop); KORVI_KILL_SEED picks the random points.
#include "cloud/cloudsim_fixture.h"
#include "fault_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kDevice = "A1B2C3D4E5F6";

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

class KillLoopTest : public testing::Test {
protected:
    std::string DataFolder() const { return data_.Path() + "/korvi/"; }
    std::string DeviceFolder() const { return DataFolder() + kDevice + "/"; }
    void Configure(const std::string& dock) {
        WriteCliSettings(DataFolder(), cloud_.Url(), dock, kTestToken);
    }

    TempDir data_, state_, received_;
    ScopedEnv xdg_{"XDG_DATA_HOME", data_.Path().c_str()};
    ScopedEnv noBus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    CloudSim cloud_{{"--upload-dir", received_.Path()}};
};

} // namespace

TEST_F(KillLoopTest, KilledSyncsLoseNoDataFile) {
    const int wantedKills = EnvInt("KORVI_KILLS", 40);
    const auto budget = std::chrono::seconds(EnvInt("KORVI_KILL_SECONDS", 120));
    const auto start = std::chrono::steady_clock::now();
    std::mt19937 random(static_cast<unsigned>(EnvInt("KORVI_KILL_SEED", 11)));

    int kills = 0, rounds = 0;
    // The files of every ring so far: those of earlier rings stay whole in
    // the local archive, and with the service.
    std::vector<RingFile> all;
    while (kills < wantedKills && std::chrono::steady_clock::now() - start < budget) {
        // A ring full of files of its own numbers, at the line's real pace.
        const std::string state = state_ / ("ring" + std::to_string(rounds) + ".txt");
        std::vector<RingFile> files;
        for (uint32_t i = 0; i < 4; ++i)
            files.push_back({static_cast<uint32_t>(rounds * 100 + i + 1), 2000 + 1500 * i});
        all.insert(all.end(), files.begin(), files.end());
        FaultyRing ring(state, files, {"--pace"});
        ASSERT_FALSE(ring.Port().empty());
        Configure(ring.Port());
        ++rounds;

        // How long a whole sync of one file takes here: the span kills fall in.
        auto before = std::chrono::steady_clock::now();
        {
            CliRun whole({"sync"});
            ASSERT_EQ(whole.Wait(), 0);
        }
        const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - before);
        ExpectNothingLost(all, state, DataFolder(), DeviceFolder(), received_.Path());

        while (!FilesOnRing(state).empty() && kills < wantedKills &&
               std::chrono::steady_clock::now() - start < budget) {
            CliRun run({"sync"});
            std::uniform_int_distribution<long> delay(0, span.count());
            std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
            if (run.Kill()) ++kills;
            ExpectNothingLost(all, state, DataFolder(), DeviceFolder(), received_.Path());
            if (HasFailure()) break;
            // The next sync succeeds.
            CliRun next({"sync"});
            ASSERT_EQ(next.Wait(), 0) << "the sync after kill " << kills << " failed";
            ExpectNothingLost(all, state, DataFolder(), DeviceFolder(), received_.Path());
            if (HasFailure()) break;
        }
        if (HasFailure()) break;
        // The ring is emptied by syncs that run to their end.
        for (size_t i = 0; i <= files.size() && !FilesOnRing(state).empty(); ++i) {
            CliRun last({"sync"});
            ASSERT_EQ(last.Wait(), 0);
        }
        EXPECT_TRUE(FilesOnRing(state).empty());
        ExpectNothingLost(all, state, DataFolder(), DeviceFolder(), received_.Path());
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    std::printf("kills survived: %d in %lld s (%d rings)\n", kills, static_cast<long long>(seconds),
                rounds);
    EXPECT_GT(kills, 0);
}
