// korvi-cli sync killed with SIGKILL again and again, on paced rings that
// reuse their numbers and sometimes lose an acknowledgement (the dock pulled
// at that instant): at random instants, and at the instants that matter
// (KORVI_CRASH_AT: after an unlink, between a reply and its journal write,
// inside a journal write, ...). Every other round a second program works on
// the same folder and dock alongside: another korvi-cli sync, korvi-cli
// watch or the window. After every kill each data file the ring gave up is
// whole on disk or with the service, the next sync succeeds, and the
// service got a file twice only when a kill cut off its batch in flight,
// never a third time. KORVI_KILLS and KORVI_KILL_SECONDS set how many kills
// and how long at most (a longer loop by hand: scripts/kill-loop);
// KORVI_KILL_SEED picks the random points.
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

// The instants of the data's road a run can be made to die at.
const char* const kCrashPoints[] = {
    "stored-before-its-row",       "row-before-the-acknowledgement",
    "inside-a-journal-write",      "batch-recorded-before-its-request",
    "reply-before-the-journal",    "archived-before-the-delete",
    "unlinked-before-the-journal",
};

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// A program left to run beside the killed one until it is told to end
// (SIGTERM): korvi-cli watch or the window. ready (when given) is a file
// that is there once the program takes a termination request in order (the
// window's single-instance socket); it is waited for before the request.
class Alongside {
public:
    explicit Alongside(std::vector<std::string> args, std::string ready = {})
        : ready_(std::move(ready)) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        auto argv = process_detail::Argv(args);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Alongside() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Asks it to end and waits: its exit code, -1 when it did not exit by itself.
    int End() {
        if (pid_ <= 0) return -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready_.empty() && !fs::exists(ready_) && ::kill(pid_, 0) == 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string ready_;
    pid_t pid_ = -1;
};

// The socket a running window listens on for a second start.
std::string WindowSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::string(runtime ? runtime : "/nonexistent") + "/korvi-" +
           std::to_string(::getuid()) + ".socket";
}

enum class Beside { Nothing, Sync, Watch, Window };

const char* Name(Beside b) {
    return b == Beside::Sync ? "korvi-cli sync" : b == Beside::Watch ? "watch" : "the window";
}

class KillLoopTest : public testing::Test {
protected:
    std::string DataFolder() const { return data_.Path() + "/korvi/"; }
    void Configure(const std::string& dock) {
        WriteCliSettings(DataFolder(), cloud_.Url(), dock, kTestToken);
        // The window syncs when it finds the dock, as at a plug-in.
        std::ofstream(DataFolder() + "setting.ini", std::ios::app) << "[Sync]\nOnPlugIn=1\n";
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

    int kills = 0, rounds = 0, inFlight = 0, atPoints = 0, lostAcks = 0;
    std::map<Beside, int> beside;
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
        // Only a batch cut off in flight goes twice (at most the ring's four
        // files a kill), and never a third time.
        EXPECT_LE(count.twice, inFlight * 4) << when << ", after kill " << kills;
        EXPECT_LE(count.most, 2) << when << ", after kill " << kills;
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
        // Every third ring loses its first acknowledgement: the dock pulled
        // as it went out.
        std::vector<std::string> options{"--pace"};
        if (rounds % 3 == 0) {
            options.insert(options.end(), {"--lose-acks", "1"});
            ++lostAcks;
        }
        FaultyRing ring(state, files, options);
        ASSERT_FALSE(ring.Port().empty());
        Configure(ring.Port());
        // Every other round a second program alongside, in turn.
        const Beside other = rounds % 2 == 1         ? Beside::Nothing
                             : (rounds / 2) % 3 == 0 ? Beside::Sync
                             : (rounds / 2) % 3 == 1 ? Beside::Watch
                                                     : Beside::Window;
        // Every fourth run dies at an instant that matters, the others at a
        // random one.
        const char* point =
            rounds % 4 == 2 ? kCrashPoints[random() % std::size(kCrashPoints)] : nullptr;
        ++rounds;
        {
            const std::string output = state_ / "killed.out";
            std::unique_ptr<CliRun> run;
            {
                std::unique_ptr<ScopedEnv> crash;
                if (point) crash = std::make_unique<ScopedEnv>("KORVI_CRASH_AT", point);
                run = std::make_unique<CliRun>(std::vector<std::string>{"sync"}, output);
            }
            std::unique_ptr<CliRun> sync;
            std::unique_ptr<Alongside> running;
            if (other == Beside::Sync)
                sync = std::make_unique<CliRun>(std::vector<std::string>{"sync"});
            if (other == Beside::Watch)
                running = std::make_unique<Alongside>(
                    std::vector<std::string>{KORVI_CLI_PATH, "--port", ring.Port(), "watch"});
            if (other == Beside::Window)
                running = std::make_unique<Alongside>(std::vector<std::string>{KORVI_PATH},
                                                      WindowSocket());
            if (point) {
                // It ends itself there (or, when the point never came, by itself).
                if (run->Wait() == -1) {
                    ++kills;
                    ++atPoints;
                    if (UploadInFlight(ReadFile(output))) ++inFlight;
                }
            } else {
                std::uniform_int_distribution<long> delay(0, span.count());
                std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
                if (run->Kill()) {
                    ++kills;
                    if (UploadInFlight(ReadFile(output))) ++inFlight;
                }
            }
            if (other != Beside::Nothing) ++beside[other];
            if (sync) {
                EXPECT_EQ(sync->Wait(), 0) << Name(other) << " alongside kill " << kills;
            }
            if (running) {
                EXPECT_EQ(running->End(), 0) << Name(other) << " alongside kill " << kills;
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
    std::printf("kills survived: %d in %lld s (%d at an instant that matters; %d rings, %d of "
                "them losing an acknowledgement; alongside: %d korvi-cli sync, %d watch, %d "
                "window); files: %zu, %d gone from the rings; lost: %d; received twice: %d, "
                "at most %d times one (kills during an upload on its way: %d)\n",
                kills, static_cast<long long>(seconds), atPoints, rounds, lostAcks,
                beside[Beside::Sync], beside[Beside::Watch], beside[Beside::Window], all.size(),
                last.gone, last.lost, last.twice, last.most, inFlight);
    EXPECT_GT(kills, 0);
}
