// korvi-cli as a process among others: closed standard descriptors, settings
// that cannot be read, arguments the ring cannot take, no session bus, a
// Ctrl+C or a reader that goes away mid-download, a "Dock" that is not there.
// Whatever happens, nothing but requests reaches the ring and no unfinished
// file stays behind.
#include "cli_fixture.h"
#include "dock/ringsim_fixture.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// No Secret Service.
const std::vector<std::string> kEnv = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};

// What a run left in the data folder that it should not have: a file of a
// download or an export that did not end, or output in a lock file (which
// holds nothing) that went to the wrong descriptor.
std::vector<std::string> Strays(const std::string& folder) {
    std::vector<std::string> strays;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        const bool lock = name.size() >= 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
        // The settings, the data files and their journal stay by design;
        // no upload archive does.
        const bool kept = name == "setting.ini" || name == "session.ini" ||
                          name.rfind("journal.db", 0) == 0 || entry.path().extension() == ".dat";
        if (lock ? entry.file_size() > 0 : !kept) strays.push_back(entry.path().string());
    }
    return strays;
}

} // namespace

class CliMannersTest : public DockTest {
protected:
    ScopedEnv english_{"LC_ALL", "C.UTF-8"}; // the texts compared are the English ones
};

TEST_F(CliMannersTest, EachMishapEndsWithItsStatusAndLeavesNothingBehind) {
    enum class Run { ToItsEnd, SigintOnceItPrints, ReaderGoesAway };
    struct Case {
        const char* name;
        std::vector<std::string> ring;                   // ringsim's options
        std::function<void(const std::string&)> prepare; // given the ring's port
        std::vector<std::string> args;
        Run run;
        std::vector<int> closedFds;
        int exitStatus;
        std::string errHas;                 // in standard error
        std::vector<std::string> ringAsked; // the requests, in order; "any" for no check
        const char* filesLeft;              // the ring's files after the run
        bool ringStops = true;              // interrupted, the ring is told to stop
    };
    std::unique_ptr<CloudSim> cloud; // the service of the case that needs one
    // An image of 64 KiB: seconds on the line.
    const std::string image = data_.Path() + "/app.rom";
    {
        const std::vector<uint8_t> bytes = ringsim::BuildRomImage(0x29, 16384);
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    const auto settings = [this](const std::string& text) {
        return [this, text](const std::string&) {
            fs::create_directories(DataFolder());
            std::ofstream(DataFolder() + "setting.ini") << text;
        };
    };
    const std::vector<Case> cases = {
        // The lock or the port would be the first file opened, as
        // descriptor 1 or 2, and take the output.
        {"closed standard output",
         {"--file", "1:3000"},
         nullptr,
         {"--json", "download"},
         Run::ToItsEnd,
         {1},
         0,
         "",
         {"any"},
         "0"},
        {"closed standard error, tracing",
         {},
         nullptr,
         {"--trace", "set-time"},
         Run::ToItsEnd,
         {2},
         0,
         "",
         {"09"},
         "0"},
        {"setting.ini a folder",
         {"--file", "1:3000"},
         [this](const std::string&) { fs::create_directories(DataFolder() + "setting.ini"); },
         {"download"},
         Run::ToItsEnd,
         {},
         1,
         "setting.ini: not a file; remove ",
         {},
         "1"},
        {"alarms the ring cannot take",
         {},
         nullptr,
         {"set-alarms", "25.99.30.999", "7.30.30.1", "8.0.30.1"},
         Run::ToItsEnd,
         {},
         2,
         "not an alarm: 25.99.30.999",
         {},
         "0"},
        {"a sign-in whose Secret Service is out of reach",
         {"--file", "1:3000"},
         [this](const std::string& port) {
             ConfigureCli(DataFolder(), "http://127.0.0.1:9", port, false);
             std::ofstream(DataFolder() + "session.ini") << "[Account]\nName=tester\n";
         },
         {"sync"},
         Run::ToItsEnd,
         {},
         1,
         "the sign-in of tester is kept in the Secret Service, which is not reachable from here",
         {},
         "1"},
        {"Ctrl+C mid-download",
         {"--pace", "--file", "1:60000"},
         nullptr,
         {"--json", "download"},
         Run::SigintOnceItPrints,
         {},
         130,
         "stopped by SIGINT",
         {"any"},
         "1"},
        {"a reader that goes away mid-download",
         {"--pace", "--file", "1:60000"},
         nullptr,
         {"--json", "download"},
         Run::ReaderGoesAway,
         {},
         141,
         "the output was closed",
         {"any"},
         "1"},
        {"Ctrl+C mid-upload",
         {},
         [this, &cloud](const std::string& port) {
             cloud =
                 std::make_unique<CloudSim>(std::vector<std::string>{"--upload-delay", "60000"});
             ConfigureCli(DataFolder(), cloud->Url(), port);
             fs::create_directories(DataFolder() + "DEV");
             std::ofstream(DataFolder() + "DEV/1.dat") << "ring data";
         },
         {"--json", "upload"},
         Run::SigintOnceItPrints,
         {},
         130,
         "stopped by SIGINT",
         {},
         "0",
         false},
        // A firmware update is finished first: a ring stopped in the
        // middle of its image would stay in its boot loader.
        {"Ctrl+C mid-flash",
         {"--pace"},
         nullptr,
         {"--json", "flash", image},
         Run::SigintOnceItPrints,
         {},
         0,
         "SIGINT came during the update, which was finished first",
         {"any"},
         "0",
         false},
        {"a \"Dock\" that is not there",
         {"--file", "1:3000"},
         settings("[Setting]\nDock=/dev/no-such-dock\n"),
         {"download"},
         Run::ToItsEnd,
         {},
         1,
         "no dock found",
         {},
         "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(DataFolder());
        StartSim(c.ring);
        if (c.prepare) c.prepare(Port());
        // The ring's port by --port, unless the case is about the settings.
        std::vector<std::string> args{KORVI_CLI_PATH};
        if (!c.prepare) args.insert(args.end(), {"--port", Port()});
        args.insert(args.end(), c.args.begin(), c.args.end());

        int status = -1;
        std::string err;
        if (c.run == Run::ToItsEnd) {
            const ProcessResult run = RunProcess(args, kEnv, c.closedFds);
            status = run.exitCode;
            err = run.err;
        } else {
            // The first line comes once the file's first bytes have: the
            // ring is sending when the interruption comes.
            const std::string errFile = data_.Path() + "/stderr.txt";
            ChildProcess child(args, errFile);
            ASSERT_NE(child.FirstLine(), "") << "korvi-cli printed nothing";
            if (c.run == Run::SigintOnceItPrints) {
                status = child.Stop(SIGINT);
                // What it said after the signal (--json: on standard output).
                for (std::string line; !(line = child.NextLine(std::chrono::seconds(5))).empty();)
                    err += line + "\n";
            } else {
                child.CloseOutput();
                status = child.Wait();
            }
            err += ReadFile(errFile);
        }
        EXPECT_EQ(status, c.exitStatus) << err;
        if (!c.errHas.empty()) {
            EXPECT_NE(err.find(c.errHas), std::string::npos) << err;
        }
        const auto asked = sim_->Requests();
        if (c.ringAsked != std::vector<std::string>{"any"}) {
            EXPECT_EQ(asked, c.ringAsked);
        }
        // An interrupted transfer is stopped: the stop is the last request.
        if (c.run != Run::ToItsEnd && c.ringStops) {
            ASSERT_FALSE(asked.empty());
            EXPECT_TRUE(sim_->WaitForState("stops", "1")) << ::testing::PrintToString(asked);
            EXPECT_EQ(sim_->Requests().back(), "13");
        }
        const auto state = sim_->ReadState();
        if (!state.empty()) {
            EXPECT_EQ(state.at("dropped-bytes"), "0"); // nothing but requests reached the ring
            EXPECT_EQ(state.at("files-left"), c.filesLeft);
        }
        EXPECT_EQ(Strays(DataFolder()), std::vector<std::string>{});
        if (cloud) { // the data file stays for the next upload
            EXPECT_TRUE(fs::exists(DataFolder() + "DEV/1.dat"));
            cloud.reset();
        }
    }
}
