// The desktop program as a process, for its tests: a run of it with folders
// of the test's own, and what it printed and logged.
#pragma once

#include "temp_dir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// One run of korvi on the offscreen platform with folders of the test's own,
// so it never meets the user's running korvi. What it prints goes to
// out.txt and err.txt there.
namespace fs = std::filesystem;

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
        const std::string err = home / "err.txt";
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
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
    // Learnt the moment it exits (its pidfd turns readable), so that what
    // outlives it is seen as it was then.
    int Wait(std::chrono::seconds limit) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (fd < 0) return -1;
        pollfd exited{fd, POLLIN, 0};
        const int ready = ::poll(&exited, 1, static_cast<int>(limit.count() * 1000));
        ::close(fd);
        int status = 0;
        if (ready != 1 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A copy of the program (without its web part) in the test's own folder.
// Its log is next to it and started afresh by each of its runs: the log of
// the built program is shared with every other test that runs it meanwhile.
inline std::string CopyOfProgram(const TempDir& home) {
    fs::create_directories(home / "bin");
    const std::string copy = home / "bin/korvi";
    fs::copy_file(KORVI_PATH, copy);
    return copy;
}

inline bool LogSays(const std::string& program, const std::string& text) {
    return ReadAll(program + "_log.txt").find(text) != std::string::npos;
}

// Waits until the program's window is up: its log says it started.
inline bool WaitUntilStarted(pid_t pid, const std::string& program) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (LogSays(program, "Start App")) return true;
        if (::kill(pid, 0) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
