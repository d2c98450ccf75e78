// The desktop program as a process: how it ends and starts again.
#include "app/korvi_process.h"
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// Waits until a korvi of this user listens for raise requests: its socket
// is in one of the folders (the runtime folder of the test's own, or the
// user's fallbacks). Unlike the log next to the program, which every run
// of the program writes, the socket is this test's own.
bool WaitUntilListening(pid_t pid, const std::vector<std::string>& folders) {
    const std::string socket = "korvi-" + std::to_string(::getuid()) + ".socket";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string& folder : folders)
            if (fs::exists(folder + "/" + socket)) return true;
        if (::kill(pid, 0) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

TEST(KorviProcess, ATerminationEndsItInOrderAndItStartsAgain) {
    TempDir home;
    const std::string program = CopyOfProgram(home);
    {
        KorviProcess first(home, {}, program);
        ASSERT_GT(first.Pid(), 0);
        ASSERT_TRUE(WaitUntilStarted(first.Pid(), program));
        // A second start while it runs ends at once, with 0, and leaves the
        // running one's log as it is.
        KorviProcess second(home, {}, program);
        EXPECT_EQ(second.Wait(std::chrono::seconds(60)), 0);
        // The desktop session ends.
        ASSERT_EQ(::kill(first.Pid(), SIGTERM), 0);
        EXPECT_EQ(first.Wait(std::chrono::seconds(60)), 0);
        EXPECT_TRUE(LogSays(program, "Start App"));
        EXPECT_TRUE(LogSays(program, "Log finished"));
    }
    // The single-instance lock went with it: a later start runs (and paints).
    KorviProcess again(home, {"KORVI_STARTUP_PROBE=1"}, program);
    EXPECT_EQ(again.Wait(std::chrono::seconds(60)), 0);
    std::ifstream out(home / "out.txt");
    std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_NE(printed.find("painted"), std::string::npos) << printed;
}

// Starts that disagree on the runtime folder (one from the desktop, one
// under ssh or sudo without XDG_RUNTIME_DIR, each with its own TMPDIR) still
// meet: the second raises the first and ends.
TEST(KorviProcess, StartsWithoutARuntimeFolderMeetTheRunningOne) {
    TempDir home, other;
    KorviProcess first(home, {"XDG_RUNTIME_DIR"});
    ASSERT_GT(first.Pid(), 0);
    ASSERT_TRUE(WaitUntilListening(first.Pid(), {"/run/user/" + std::to_string(::getuid()),
                                                 "/tmp/korvi-" + std::to_string(::getuid())}));
    KorviProcess second(other, {"XDG_RUNTIME_DIR"});
    EXPECT_EQ(second.Wait(std::chrono::seconds(60)), 0);
    ASSERT_EQ(::kill(first.Pid(), SIGTERM), 0);
    EXPECT_EQ(first.Wait(std::chrono::seconds(60)), 0);
}

// The X server going away without a termination request first: Qt ends the
// process from inside its loop, and the window's orderly end still runs. A
// sync under way tells the ring to stop and leaves no unfinished file.
TEST(KorviProcess, TheDisplayGoingAwayEndsItInOrder) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb here";
    TempDir home;
    // A display of the test's own, on a number the server chooses.
    auto display = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    ASSERT_FALSE(display->FirstLine().empty()) << "Xvfb did not start";
    // A ring with a file that takes seconds on the line, synced at plug-in.
    RingSim ring({"--pace", "--file", "1:200000"});
    ASSERT_FALSE(ring.Port().empty());
    CloudSim cloud;
    ASSERT_FALSE(cloud.Url().empty());
    fs::create_directories(home / "data/korvi");
    std::ofstream(home / "data/korvi/setting.ini")
        << "[Setting]\nServer=" << cloud.Url() << "\nDock=" << ring.Port()
        << "\n[Sync]\nOnPlugIn=1\n";
    std::ofstream(home / "data/korvi/session.ini") << "[Account]\nName=tester\nToken=" << kTestToken
                                                   << "\nSocialType=mobile\nSocialId=10086\n";
    // On xcb, Mesa's driver leaves blocks at exit that a sanitized build's
    // leak checker cannot name (as in the other xcb test); every other
    // check stays on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    KorviProcess korvi(home,
                       {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display->FirstLine(), noLeakCheck});
    ASSERT_GT(korvi.Pid(), 0);
    const std::string unfinished = home / "data/korvi/A1B2C3D4E5F6/yoki.tmp";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(unfinished) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(unfinished)) << "the plug-in sync did not begin the file";

    display.reset(); // the X server ends; korvi is sent nothing
    EXPECT_NE(korvi.Wait(std::chrono::seconds(60)), -1) << "korvi did not end";
    EXPECT_TRUE(ring.WaitForState("files-left", "1"));
    const auto asked = ring.Requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "13") << "the ring was not told to stop";
    EXPECT_FALSE(fs::exists(unfinished));
}

// A first korvi that holds the lock but answers nothing (here: stopped) is
// waited for, and then the second start says why it cannot run instead of
// ending as if it had raised a window.
TEST(KorviProcess, AStartThatGetsNoAnswerSaysSo) {
    TempDir home;
    KorviProcess first(home);
    ASSERT_GT(first.Pid(), 0);
    ASSERT_TRUE(WaitUntilListening(first.Pid(), {home / "run"}));
    ASSERT_EQ(::kill(first.Pid(), SIGSTOP), 0);
    KorviProcess second(home);
    EXPECT_EQ(second.Wait(std::chrono::seconds(60)), 1);
    ASSERT_EQ(::kill(first.Pid(), SIGCONT), 0);
    ASSERT_EQ(::kill(first.Pid(), SIGTERM), 0);
    EXPECT_EQ(first.Wait(std::chrono::seconds(60)), 0);
}

// --help and --version print and end; the window never opens.
TEST(KorviProcess, HelpAndVersionPrintAndEnd) {
    const struct {
        const char* option;
        const char* begins;
    } cases[] = {{"--help", "Usage: korvi [--help] [--version]\n"},
                 {"-h", "Usage: korvi [--help] [--version]\n"},
                 {"--version", "korvi 0."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir home;
        KorviProcess run(home, {"LC_ALL=C.UTF-8"}, KORVI_PATH, {c.option});
        // A window would run until it is closed: the end is the proof.
        EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0);
        const std::string printed = ReadAll(home / "out.txt");
        EXPECT_EQ(printed.rfind(c.begins, 0), 0u) << printed;
    }
}

// The web part is a module beside the program. A copy of the program without
// it still starts and paints; a web page, once shown, says why it cannot be.
TEST(KorviProcess, WithoutItsWebPartItRunsAndAWebPageSaysWhy) {
    TempDir home;
    const fs::path root = home.Path();
    const std::string copy = CopyOfProgram(home);
    fs::create_directories(root / "data" / "korvi");
    // Signed in: the health page shows.
    std::ofstream(root / "data" / "korvi" / "session.ini")
        << "[Account]\nName=tester\nToken=korvi-test-token\nSocialType=mobile\n";
    KorviProcess run(home, {"KORVI_STARTUP_PROBE=web"}, copy);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0);
    const std::string printed = ReadAll(home / "out.txt");
    EXPECT_NE(printed.find("painted"), std::string::npos) << printed;
    EXPECT_NE(printed.find("web-loaded: no"), std::string::npos) << printed;
    EXPECT_NE(printed.find("web-webengine: no"), std::string::npos) << printed;
    EXPECT_NE(ReadAll(copy + "_log.txt")
                  .find("web part not loaded: libkorvi-web.so is not "
                        "installed next to the program"),
              std::string::npos);
}
