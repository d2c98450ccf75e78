// korvi-cli against a ring and dock that fail mid-transfer: the dock pulled,
// the ring falling silent, noise on the line, every byte on its own. The run
// ends with its result code, the ring keeps every file korvi did not store
// whole, and once the ring is back the next syncs get everything.
#include "cloud/cloudsim_fixture.h"
#include "fault_fixture.h"
#include "port_free.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kDevice = "A1B2C3D4E5F6";

class RingFaultTest : public testing::Test {
protected:
    std::string DataFolder() const { return data_.Path() + "/korvi/"; }
    std::string DeviceFolder() const { return DataFolder() + kDevice + "/"; }
    std::string State() const { return state_ / "ring.txt"; }

    void Configure(const std::string& dock) {
        WriteCliSettings(DataFolder(), cloud_.Url(), dock, kTestToken);
    }
    ProcessResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), KORVI_CLI_PATH);
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        return RunProcess(std::move(args));
    }

    TempDir data_, state_, received_;
    ScopedEnv xdg_{"XDG_DATA_HOME", data_.Path().c_str()};
    CloudSim cloud_{{"--upload-dir", received_.Path()}};
};

// A run that ended by itself: with its exit code, not a signal.
void ExpectEndedWith(const ProcessResult& run, int code) {
    EXPECT_EQ(run.exitCode, code) << run.out << run.err;
}

} // namespace

TEST_F(RingFaultTest, ASyncCutShortLosesNothingAndTheNextSyncsGetEverything) {
    struct Case {
        const char* name;
        std::vector<RingFile> files;
        std::vector<std::string> fault;
        std::vector<std::string> expectedLines; // in the faulty run's output
    };
    // A file's frames: a 16-byte header frame, then 204 bytes for every 200
    // data bytes; 700 bytes end inside the fourth frame.
    const Case cases[] = {
        {"dock pulled mid-file",
         {{1, 3000}, {2, 500}},
         {"--hangup-after-bytes", "700"},
         {"status: 同步数据出错:", "--(5)\n"}},
        {"ring stops answering mid-file",
         {{1, 3000}, {2, 500}},
         {"--stall-after-bytes", "700"},
         {"--(5)\n"}},
        {"dock pulled right after the header",
         {{1, 3000}},
         {"--hangup-after-bytes", "16"},
         {"--(5)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(DataFolder());
        fs::remove(State());
        {
            FaultyRing ring(State(), c.files, c.fault);
            ASSERT_FALSE(ring.Port().empty());
            Configure(ring.Port());
            ProcessResult run = Cli({"sync"});
            ExpectEndedWith(run, 1);
            for (const std::string& line : c.expectedLines)
                EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
            EXPECT_EQ(run.out.find("could not be stored"), std::string::npos); // not the disk
            EXPECT_FALSE(fs::exists(DeviceFolder() + "yoki.tmp"));
            ExpectNothingLost(c.files, State(), DataFolder(), DeviceFolder(), received_.Path());
        }
        // The ring comes back: syncs until it is empty, each a success.
        FaultyRing back(State(), {}, {"--resume"});
        ASSERT_FALSE(back.Port().empty());
        Configure(back.Port());
        for (size_t i = 0; i < c.files.size() && !FilesOnRing(State()).empty(); ++i)
            ExpectEndedWith(Cli({"sync"}), 0);
        EXPECT_TRUE(FilesOnRing(State()).empty());
        ExpectNothingLost(c.files, State(), DataFolder(), DeviceFolder(), received_.Path());
    }
}

// The dock pulled after a file is stored but before the acknowledgement
// reaches the ring: korvi sends the file, the ring offers it again at the
// next plug-in, and it is acknowledged there, not sent a second time.
TEST_F(RingFaultTest, AFileWhoseAcknowledgementWasLostIsSentOnce) {
    const std::vector<RingFile> files{{4, 800}};
    {
        FaultyRing ring(State(), files, {"--lose-acks", "1"});
        ASSERT_FALSE(ring.Port().empty());
        Configure(ring.Port());
        ExpectEndedWith(Cli({"download"}), 0);
        ExpectEndedWith(Cli({"upload"}), 0);
        EXPECT_EQ(FilesOnRing(State()), std::vector<uint32_t>{4}); // it never heard
    }
    FaultyRing back(State(), {}, {"--resume"});
    ASSERT_FALSE(back.Port().empty());
    Configure(back.Port());
    const ProcessResult sync = Cli({"-v", "sync"});
    ExpectEndedWith(sync, 0);
    EXPECT_NE(sync.out.find("log: already here  file 4 (sent before)\n"), std::string::npos)
        << sync.out;
    EXPECT_TRUE(FilesOnRing(State()).empty());
    const DataFileCount count = CountDataFiles(files, State(), DataFolder(), cloud_.UploadLog());
    EXPECT_EQ(count.received, 1);
    EXPECT_EQ(count.twice, 0);
}

// A line that is noisy or hands the ring's answers over a byte at a time
// still carries every frame: the sync succeeds and empties the ring.
TEST_F(RingFaultTest, ANoisyOrSlowLineStillCarriesEveryFile) {
    struct Case {
        const char* name;
        std::vector<std::string> line;
    };
    const Case cases[] = {
        {"noise between two frames of a file", {"--garbage-after-bytes", "700"}},
        {"every byte on its own", {"--byte-at-a-time"}},
        {"noise before every answer", {"--junk-before"}},
        {"an earlier request's reply before every answer", {"--leftover-before"}},
    };
    const std::vector<RingFile> files{{1, 3000}, {2, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(DataFolder());
        fs::remove(State());
        for (const auto& sent : fs::directory_iterator(received_.Path()))
            fs::remove_all(sent.path()); // each case's files reach the service anew
        FaultyRing ring(State(), files, c.line);
        ASSERT_FALSE(ring.Port().empty());
        Configure(ring.Port());
        // A sync a file.
        for (size_t i = 0; i < files.size(); ++i) {
            ProcessResult run = Cli({"sync"});
            ExpectEndedWith(run, 0);
            EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
        }
        EXPECT_TRUE(FilesOnRing(State()).empty());
        auto state = ReadRingState(State());
        EXPECT_EQ(state["clock-sets"], std::to_string(files.size()));
        EXPECT_EQ(state["alarm-sets"], std::to_string(files.size()));
        ExpectNothingLost(files, State(), DataFolder(), DeviceFolder(), received_.Path());
    }
}

// The dock pulled while the firmware goes out: the run ends with its code,
// and the ring, back in its boot loader with half an image, is repaired.
TEST_F(RingFaultTest, AFlashCutShortEndsWithItsCodeAndIsRepairedOnceTheRingIsBack) {
    // The largest image: far more blocks than the terminal holds.
    const std::string image = data_ / "korvi.bin";
    const auto bytes = ringsim::BuildRomImage(0x29, 65535);
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    {
        FaultyRing ring(State(), {}, {"--hangup-after-blocks", "100"});
        ASSERT_FALSE(ring.Port().empty());
        ProcessResult run = Cli({"--port", ring.Port(), "flash", image});
        ExpectEndedWith(run, 1);
        EXPECT_EQ(run.out, "result: 1 失败！\n");
        // The dock went, not the ring's will: the user is told to repair.
        EXPECT_NE(run.err.find("升级时充电座被断开；请插好充电座，再运行同样的 flash 以修复戒指"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadRingState(State())["mode"], "A");
    }
    FaultyRing back(State(), {}, {"--resume"});
    ASSERT_FALSE(back.Port().empty());
    ProcessResult repair = Cli({"--port", back.Port(), "flash", image});
    ExpectEndedWith(repair, 0);
    EXPECT_NE(repair.err.find("正在修复：戒指停在引导程序中"), std::string::npos) << repair.err;
    EXPECT_EQ(ReadRingState(State())["mode"], "B");
    EXPECT_EQ(ReadRingState(State())["version"], "41");
}

// korvi-cli killed in the middle of a file: the ring streams the rest of it
// into a line nobody reads. The next run stops that transfer first and gets
// the file whole.
TEST_F(RingFaultTest, TheRunAfterOneKilledMidFileSucceeds) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        const char* stopped; // what the run says of the transfer it stopped
    };
    // sync tells it in the program's log, download to the user, in the
    // suite's Chinese.
    const Case cases[] = {{"sync", {"sync"}, "log: stopped a transfer an earlier run left going\n"},
                          {"download", {"download"}, "korvi-cli: 已停止上次运行遗留的传输\n"}};
    const std::vector<RingFile> files{{1, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(DataFolder());
        fs::remove(State());
        FaultyRing ring(State(), files, {"--pace"});
        ASSERT_FALSE(ring.Port().empty());
        Configure(ring.Port());
        {
            CliRun killed(c.command);
            // Killed once part of the file has come.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            auto received = [this] {
                std::error_code ec;
                const auto size = fs::file_size(DeviceFolder() + "yoki.tmp", ec);
                return ec ? 0 : size;
            };
            while (received() < 2000 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(killed.Kill()) << "the run ended before it was killed";
        }
        ASSERT_TRUE(WaitUntilPortOpens(ring.Port()));
        EXPECT_EQ(FilesOnRing(State()), std::vector<uint32_t>{1});
        ProcessResult next = Cli(c.command);
        ExpectEndedWith(next, 0);
        EXPECT_NE((next.out + next.err).find(c.stopped), std::string::npos) << next.out << next.err;
        EXPECT_TRUE(FilesOnRing(State()).empty());
        ExpectNothingLost(files, State(), DataFolder(), DeviceFolder(), received_.Path());
    }
}
