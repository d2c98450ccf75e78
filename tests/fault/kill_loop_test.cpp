// korvi-cli sync killed with SIGKILL at random points of paced syncs, again
// and again: after every kill each data file the ring gave up is whole on
// disk or with the service, and the next sync succeeds. KORVI_KILLS and
// KORVI_KILL_SECONDS set how many kills and how long at most (a longer loop
// by hand: scripts/kill-loop); KORVI_KILL_SEED picks the random points.
#include "cloud/cloudsim_fixture.h"
#include "fault_fixture.h"
#include "port_free.h"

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

// Whether a killed run had an upload on its way: its last upload line is
// the request or the reply, and nothing of the files' putting away came
// after. The service may then hold what the run never knew it took, and the
// next run sends it again: the one thing a kill can make the service get
// twice.
bool UploadInFlight(const std::string& output) {
    const size_t post = output.rfind("log: PostRequest url:");
    if (post == std::string::npos) return false;
    for (const char* after : {"log: clean  ", "log: kept (", "status: 数据分析失败"})
        if (output.find(after, post) != std::string::npos) return false;
    return true;
}

TEST_F(KillLoopTest, KilledSyncsLoseNoDataFile) {
    const int wantedKills = EnvInt("KORVI_KILLS", 40);
    const auto budget = std::chrono::seconds(EnvInt("KORVI_KILL_SECONDS", 120));
    const auto start = std::chrono::steady_clock::now();
    std::mt19937 random(static_cast<unsigned>(EnvInt("KORVI_KILL_SEED", 11)));

    int kills = 0, rounds = 0, inFlight = 0, alongside = 0;
    // The files of every ring so far: those of earlier rings stay whole in
    // the local archive, and with the service.
    std::vector<RingFile> all;
    // A ring full of files at the line's real pace; it reuses a number (with
    // other bytes), as real rings do.
    auto ringFiles = [&rounds] {
        const uint32_t base = static_cast<uint32_t>(rounds * 100);
        return std::vector<RingFile>{
            {base + 1, 2000}, {base + 2, 3500}, {base + 1, 2600}, {base + 3, 1200}};
    };
    auto check = [&](const std::string& state, const char* when) {
        const DataFileCount count = CountDataFiles(all, state, DataFolder(), cloud_.UploadLog());
        EXPECT_EQ(count.lost, 0) << when << ", after kill " << kills;
        EXPECT_LE(count.twice, inFlight * 10) << when << ", after kill " << kills;
        return count;
    };

    // How long a whole sync of a ring takes here: the span kills fall in.
    std::chrono::milliseconds span{0};
    {
        const std::string state = state_ / "measure.txt";
        const auto files = ringFiles();
        all.insert(all.end(), files.begin(), files.end());
        FaultyRing ring(state, files, {"--pace"});
        ASSERT_FALSE(ring.Port().empty());
        Configure(ring.Port());
        ++rounds;
        const auto before = std::chrono::steady_clock::now();
        CliRun whole({"sync"});
        ASSERT_EQ(whole.Wait(), 0);
        span = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - before);
        EXPECT_TRUE(FilesOnRing(state).empty()); // one sync empties the ring
        check(state, "a whole sync");
    }

    DataFileCount last;
    while (kills < wantedKills && std::chrono::steady_clock::now() - start < budget &&
           !HasFailure()) {
        const std::string state = state_ / ("ring" + std::to_string(rounds) + ".txt");
        const auto files = ringFiles();
        all.insert(all.end(), files.begin(), files.end());
        FaultyRing ring(state, files, {"--pace"});
        ASSERT_FALSE(ring.Port().empty());
        Configure(ring.Port());
        const bool twoPrograms = rounds % 2 == 0;
        ++rounds;
        {
            // One run is killed; every other round another program syncs the
            // same folder alongside it and is left to its end.
            const std::string output = state_ / "killed.out";
            CliRun run({"sync"}, output);
            std::unique_ptr<CliRun> other;
            if (twoPrograms) other = std::make_unique<CliRun>(std::vector<std::string>{"sync"});
            std::uniform_int_distribution<long> delay(0, span.count());
            std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
            if (run.Kill()) {
                ++kills;
                if (UploadInFlight(ReadFile(output))) ++inFlight;
            }
            if (other) {
                ++alongside;
                EXPECT_EQ(other->Wait(), 0) << "the program alongside kill " << kills;
            }
        }
        check(state, "right after the kill");
        ASSERT_TRUE(WaitUntilPortOpens(ring.Port()));
        // The next sync succeeds and empties the ring.
        CliRun next({"sync"});
        ASSERT_EQ(next.Wait(), 0) << "the sync after kill " << kills << " failed";
        EXPECT_TRUE(FilesOnRing(state).empty());
        last = check(state, "after the next sync");
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    std::printf("kills survived: %d in %lld s (%d rings, %d with a second program alongside); "
                "files: %zu, %d gone from the rings; lost: %d; received twice: %d (kills during "
                "an upload on its way: %d)\n",
                kills, static_cast<long long>(seconds), rounds, alongside, all.size(), last.gone,
                last.lost, last.twice, inFlight);
    EXPECT_GT(kills, 0);
}
