// The desktop program as a process: how it ends and starts again.
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// One run of korvi on the offscreen platform with folders of the test's own,
// so it never meets the user's running korvi.
class KorviProcess {
public:
    KorviProcess(const TempDir& home, std::vector<std::string> extraEnv = {},
                 std::string program = KORVI_PATH, std::vector<std::string> args = {}) {
        std::vector<std::string> env = {
            "QT_QPA_PLATFORM=offscreen",
            "XDG_DATA_HOME=" + home / "data",
            "XDG_RUNTIME_DIR=" + home / "run",
            "TMPDIR=" + home / "tmp",
            "HOME=" + home.Path(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
        };
        // A sanitized build's options go along (its report files, suppressions).
        for (const char* keep :
             {"PATH", "LANG", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(keep))
                env.push_back(std::string(keep) + "=" + value);
        // An extra "NAME=value" takes the place of NAME's value; a bare
        // "NAME" leaves NAME unset.
        for (const std::string& extra : extraEnv) {
            const std::string name = extra.substr(0, extra.find('='));
            env.erase(std::remove_if(env.begin(), env.end(),
                                     [&name](const std::string& e) {
                                         return e.compare(0, name.size() + 1, name + "=") == 0;
                                     }),
                      env.end());
            if (extra.find('=') != std::string::npos) env.push_back(extra);
        }
        for (const char* folder : {"data", "run", "tmp"})
            fs::create_directories(home / folder), ::chmod((home / folder).c_str(), 0700);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string out = home / "out.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv{program.data()};
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~KorviProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // The exit status, or -1 when it did not end normally within the time.
    int Wait(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A copy of the program (without its web part) in the test's own folder.
// Its log is next to it and started afresh by each of its runs: the log of
// the built program is shared with every other test that runs it meanwhile.
std::string CopyOfProgram(const TempDir& home) {
    fs::create_directories(home / "bin");
    const std::string copy = home / "bin/korvi";
    fs::copy_file(KORVI_PATH, copy);
    return copy;
}

bool LogSays(const std::string& program, const std::string& text) {
    return ReadAll(program + "_log.txt").find(text) != std::string::npos;
}

// Waits until the program's window is up: its log says it started.
bool WaitUntilStarted(pid_t pid, const std::string& program) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (LogSays(program, "Start App")) return true;
        if (::kill(pid, 0) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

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
