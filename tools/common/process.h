// Runs the project's own programs from tests and benchmarks: a whole run with its output, or
// a long-running child (the ring simulator) that is ended with the test.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

namespace process_detail {

inline std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Reads both pipes to their end.
inline void Drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// The environment of this process with "NAME=value" entries put in place of
// their names: the child gets it without this process's environment being
// changed, which other threads may be reading.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env = overrides;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& o : overrides)
            replaced = replaced || o.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) env.push_back(entry);
    }
    return env;
}

} // namespace process_detail

// Runs a program to its end; envOverrides ("NAME=value") change its
// environment only; closedFds (of 0-2) are closed in it, as a shell's ">&-"
// does.
inline ProcessResult RunProcess(std::vector<std::string> args,
                                const std::vector<std::string>& envOverrides = {},
                                const std::vector<int>& closedFds = {}) {
    ProcessResult result;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    for (int fd : closedFds)
        posix_spawn_file_actions_addclose(&actions, fd);
    auto argv = process_detail::Argv(args);
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (!envOverrides.empty()) {
        env = process_detail::EnvironmentWith(envOverrides);
        envp = process_detail::Argv(env);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                         envOverrides.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc == 0)
        process_detail::Drain(out[0], err[0], result.out, result.err);
    else
        ::close(out[0]), ::close(err[0]);
    int status = 0;
    if (rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// A child that runs until the object goes; its first output line is kept,
// and later lines can be waited for.
class ChildProcess {
public:
    // errPath, when given, is the file its standard error goes to.
    explicit ChildProcess(std::vector<std::string> args, const std::string& errPath = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (!errPath.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto argv = process_detail::Argv(args);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        ReadFirstLine();
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    const std::string& FirstLine() const { return firstLine_; }
    int Pid() const { return pid_; }

    // Closes the reading end of its output, as a reader that went away
    // (`| head -1`) does.
    void CloseOutput() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    // Waits for the child's end: its exit status, -1 when a signal ended it.
    int Wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        const bool ended = ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Sends the signal and waits for the child's end: its exit status, -1
    // when a signal ended it instead.
    int Stop(int signal) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        return Wait();
    }

    // Sends the signal and waits at most bound for the child's end: its exit
    // status, -1 when a signal ended it, kStillRunning when it had not ended
    // by then (it is killed then, so that nothing outlives the test).
    static constexpr int kStillRunning = -2;
    int StopWithin(int signal, std::chrono::milliseconds bound) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(10000);
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        if (ended == 0) return kStillRunning;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The next line of the child's output, without its end; empty when none
    // came whole within the timeout (a part that came is kept for the next
    // call) or the child closed its output.
    std::string NextLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char c;
        pollfd pfd{out_, POLLIN, 0};
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (out_ < 0 || left.count() < 0) return {};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return {};
            if (::read(out_, &c, 1) != 1) return {};
            if (c == '\n') break;
            partial_ += c;
        }
        std::string line;
        line.swap(partial_);
        return line;
    }

private:
    void ReadFirstLine() { firstLine_ = NextLine(std::chrono::seconds(20)); }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string firstLine_;
    std::string partial_; // of a line not yet ended
};
