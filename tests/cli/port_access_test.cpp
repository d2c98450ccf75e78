// korvi-cli against a dock port it may not open, or one that another program
// holds: every command that opens the port keeps its usual output, says on
// standard error why and how to fix it, and exits 3.
#include "dock/port_access.h"
#include "dock/port_denied.h"
#include "dock/ringsim_fixture.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr unsigned kNobody = 65534;
const std::string kOpenFailed = "result: -1 Could not open the serial port!\n";

struct Command {
    std::vector<std::string> args;
    std::string out; // standard output
    bool wholeOut;   // else a line among others (sync's log)
};

// Every command that opens the dock's port; their files are in folder.
std::vector<Command> PortCommands(const std::string& folder) {
    return {
        {{"info"}, kOpenFailed, true},
        {{"address"}, kOpenFailed, true},
        {{"set-time"}, kOpenFailed, true},
        {{"set-alarms", "7.30.30.145", "6.0.30.0", "23.59.30.255"}, kOpenFailed, true},
        {{"download"}, kOpenFailed, true},
        {{"stop"}, kOpenFailed, true},
        {{"init-mode"}, kOpenFailed, true},
        {{"flash", folder + "/app.rom"}, kOpenFailed, true},
        {{"sync"}, "log: Sync Time error:Could not open the serial port!--(-1)\n", false},
        {{"label", "--export", folder + "/record.txt"}, "No device found\n", true},
    };
}

std::string LastLine(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

} // namespace

class CliPortAccessTest : public DockTest {
protected:
    // A signed-in data folder under folder (XDG_DATA_HOME while the test
    // runs) and a firmware image next to it. Its setting chooses English,
    // the language the lines below are written in.
    void Prepare(const std::string& folder) {
        std::filesystem::create_directories(folder + "/korvi");
        std::ofstream(folder + "/korvi/setting.ini")
            << "[Setting]\nServer=http://127.0.0.1:9\nLanguage=en\n";
        std::ofstream(folder + "/korvi/session.ini")
            << "[Account]\nName=tester\nToken=korvi-test-token\nSocialType=mobile\n";
        const auto image = ringsim::BuildRomImage(0x27, 64);
        std::ofstream(folder + "/app.rom", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }

    // Runs every command with the launcher in front (empty: korvi-cli as the
    // test's user) and checks what it says.
    void RunEach(const std::vector<std::string>& launcher, const std::string& folder,
                 const std::string& expectedLine) {
        ScopedEnv data("XDG_DATA_HOME", folder.c_str());
        ScopedEnv home("HOME", folder.c_str());
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        for (const Command& c : PortCommands(folder)) {
            SCOPED_TRACE(c.args.front());
            std::vector<std::string> args = launcher;
            // A port another program holds is not waited for here.
            args.insert(args.end(), {KORVI_CLI_PATH, "--port", Port(), "--dock-wait", "0"});
            args.insert(args.end(), c.args.begin(), c.args.end());
            const ProcessResult run = RunProcess(args);
            EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
            if (c.wholeOut)
                EXPECT_EQ(run.out, c.out);
            else
                EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
            EXPECT_EQ(LastLine(run.err), expectedLine) << run.err;
        }
        // Nothing reached the ring.
        auto state = sim_->ReadState();
        for (const char* key : {"clock-sets", "alarm-sets", "stops", "init-mode", "enter-flash"})
            EXPECT_TRUE(state[key].empty() || state[key] == "0") << key << ": " << state[key];
    }
};

TEST_F(CliPortAccessTest, APortThisUserMayNotOpen) {
    StartSim();
    // A stock desktop's port is root:dialout 0660. Here the test's user may
    // open the simulator's terminal, so korvi-cli runs as nobody when the
    // test runs as root (root opens anything), else the terminal's mode is 000.
    TempDir nobodys;
    Prepare(nobodys.Path());
    std::vector<std::string> launcher;
    std::unique_ptr<ScopedPortMode> closed;
    if (::geteuid() == 0) {
        launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(nobodys.Path()))
            ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(nobodys.Path().c_str(), kNobody, kNobody), 0);
        std::vector<std::string> probe = launcher;
        probe.insert(probe.end(), {"/usr/bin/test", "-x", KORVI_CLI_PATH});
        if (RunProcess(probe).exitCode != 0)
            GTEST_SKIP() << "user nobody cannot run " << KORVI_CLI_PATH
                         << " (a folder on its way is closed to others)";
    } else {
        closed = std::make_unique<ScopedPortMode>(Port(), 0);
        ASSERT_TRUE(closed->Changed()) << "cannot take the simulator's terminal away from us";
    }
    const std::string port = Port();
    RunEach(launcher, nobodys.Path(),
            "korvi-cli: cannot open the dock's port " + port +
                ": permission denied for this user; fix: install korvi's udev rule "
                "60-korvi-dock.rules (the korvi package does; from source copy "
                "resources/linux/60-korvi-dock.rules to /etc/udev/rules.d/), run 'sudo udevadm "
                "control --reload-rules && sudo udevadm trigger' and plug the dock in again; "
                "'korvi-cli doctor' checks all of this");
}

TEST_F(CliPortAccessTest, APortAnotherProgramHolds) {
    StartSim();
    Prepare(data_.Path());
    // This test holds the port as korvi does: its lock keeps even root out,
    // its exclusive mode everybody else.
    korvi::DockPort holder;
    ASSERT_TRUE(holder.Open(Port()));
    RunEach({}, data_.Path(),
            "korvi-cli: cannot open the dock's port " + Port() +
                ": another program holds it (process " + std::to_string(::getpid()) +
                ", cli_tests); fix: close that program (a serial terminal, another korvi, "
                "ModemManager), then try again");

    // Let go, the same port works again.
    holder.Close();
    ScopedEnv data("XDG_DATA_HOME", data_.Path().c_str());
    const ProcessResult time = RunProcess({KORVI_CLI_PATH, "--port", Port(), "set-time"});
    EXPECT_EQ(time.exitCode, 0) << time.err;
    EXPECT_EQ(time.out, "result: 0 Done!\n");
    EXPECT_EQ(time.err, "");
}
