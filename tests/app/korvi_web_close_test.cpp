// The desktop program with a web page shown, as a process: closing it ends
// the web engine's helper processes before it exits, and the engine's own
// messages go to its log, never to the terminal.
#include "app/korvi_process.h"
#include "cloud/cloudsim_fixture.h"
#include "platform/process_scan.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The program and its web part beside it, in the test's own folder: the
// log next to it is this run's alone.
std::string CopyOfProgramWithWebPart(const TempDir& home) {
    const std::string program = CopyOfProgram(home);
    fs::create_directories(home / "lib");
    fs::copy_file(fs::path(KORVI_PATH).parent_path() / ".." / "lib" / "libkorvi-web.so",
                  home / "lib/libkorvi-web.so");
    return program;
}

// Waits until the program has printed text (the probe's report), or ended.
bool WaitUntilPrinted(pid_t pid, const TempDir& home, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (ReadAll(home / "out.txt").find(text) != std::string::npos) return true;
        if (::kill(pid, 0) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A process seen while korvi ran: its id and start, which tell it from a
// later one that has its id.
struct Helper {
    int pid;
    long long start;
};

// Whether it still runs: there, the same process, and not ended (an ended
// one waiting for its parent to reap it has done all it will).
bool StillRuns(const Helper& helper) {
    if (!korvi::ProcessStillRuns(helper.pid, helper.start)) return false;
    std::ifstream in("/proc/" + std::to_string(helper.pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

} // namespace

// Closed with the health page on screen, several times over (a helper left
// behind was seen in a few closes out of many): once korvi has exited, none
// of the engine's processes it had remains; its standard error has nothing
// of the engine's, which its log has instead.
TEST(KorviWebClose, ClosingEndsTheEnginesProcessesAndItsMessagesGoToTheLog) {
    CloudSim cloud;
    ASSERT_FALSE(cloud.Url().empty());
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempDir home;
        const std::string program = CopyOfProgramWithWebPart(home);
        fs::create_directories(home / "data/korvi");
        std::ofstream(home / "data/korvi/setting.ini")
            << "[Setting]\nServer=" << cloud.Url() << "\n";
        std::ofstream(home / "data/korvi/session.ini")
            << "[Account]\nName=tester\nToken=" << kTestToken
            << "\nSocialType=mobile\nSocialId=10086\n";
        KorviProcess korvi(home, {"KORVI_STARTUP_PROBE=web-stay"}, program);
        ASSERT_GT(korvi.Pid(), 0);
        ASSERT_TRUE(WaitUntilPrinted(korvi.Pid(), home, "web-webengine-processes:"))
            << ReadAll(home / "out.txt");
        ASSERT_NE(ReadAll(home / "out.txt").find("web-loaded: yes"), std::string::npos);

        std::vector<Helper> helpers;
        for (int pid : korvi::ProcessDescendants(korvi.Pid()))
            if (const long long start = korvi::ProcessStartTime(pid); start > 0)
                helpers.push_back({pid, start});
        ASSERT_FALSE(helpers.empty()) << "the engine has no helper process";

        // The desktop session closes the window.
        ASSERT_EQ(::kill(korvi.Pid(), SIGTERM), 0);
        ASSERT_EQ(korvi.Wait(std::chrono::seconds(60)), 0);
        for (const Helper& helper : helpers)
            EXPECT_FALSE(StillRuns(helper))
                << "helper " << helper.pid << " (" << korvi::ProcessCommand(helper.pid)
                << ") outlived korvi";

        const std::string printed = ReadAll(home / "err.txt");
        for (const char* engineLine :
             {"No suitable graphics backend", "Init Parameters", "qt.webengine"})
            EXPECT_EQ(printed.find(engineLine), std::string::npos) << engineLine << ":\n"
                                                                   << printed;
        const std::string log = ReadAll(program + "_log.txt");
        EXPECT_NE(log.find("Init Parameters"), std::string::npos) << log;
        EXPECT_NE(log.find("Log finished"), std::string::npos) << log;
    }
}
