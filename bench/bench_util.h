// What the transfer benchmarks share: a plain serial loop without protocol
// logic to measure korvi against, a program run whose CPU time is counted,
// and the lines that print each figure with its goal.
#pragma once

#include "dock/frame.h"
#include "platform/serial_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

// Bytes per second both ways on the real line, as ringsim --pace keeps them.
inline constexpr double kLineBytesPerSecond = 11520.0;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The port as the plain loop uses it: opened, set to the dock's line
// settings, then written and read directly.
struct PlainPort {
    korvi::SerialPort serial;

    bool Open(const std::string& path) {
        return serial.Open(path) && serial.Configure(korvi::SerialSettings{});
    }
    // Writes one request frame; false when not all of it went out.
    bool Send(uint8_t opCode, const uint8_t* payload = nullptr, uint8_t len = 0) {
        uint8_t frame[korvi::kRequestHeaderSize + 255];
        const int size = korvi::BuildRequest(opCode, payload, len, frame);
        return serial.Write(frame, static_cast<size_t>(size), 5000) == size;
    }
    // Reads exactly count bytes without looking at them; false when the line
    // stays silent for silenceMs first.
    bool Take(size_t count, int silenceMs = 2000) {
        std::vector<uint8_t> buffer(10240);
        size_t got = 0;
        while (got < count) {
            const size_t want = std::min(buffer.size(), count - got);
            int n = serial.Read(buffer.data(), want, silenceMs, 1);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }
};

// One run of a program to its end: its exit code, the CPU time it used
// (user and system) and the wall time from start to end.
struct MeasuredRun {
    int exitCode = -1;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// Runs the program with its output discarded and waits for it with wait4()
// to learn its resource use.
inline MeasuredRun RunMeasured(std::vector<std::string> args) {
    MeasuredRun run;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.wallSeconds = Seconds(Clock::now() - start);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// "download paced: korvi 23.51 s, baseline 23.49 s, ratio 1.001 (goal <= 1.01);
//  wire 23.40 s, ratio 1.005"
inline void PrintAgainstBaseline(const char* what, double korvi, double baseline, double wire) {
    std::printf("%s: korvi %.2f s, baseline %.2f s, ratio %.3f (goal <= 1.01); "
                "wire %.2f s, ratio %.3f\n",
                what, korvi, baseline, korvi / baseline, wire, korvi / wire);
}

// "korvi-cli download: cpu 0.21 s of 23.6 s = 0.9 % (goal <= 2 %)"
inline void PrintCpuShare(const char* what, const MeasuredRun& run) {
    std::printf("%s: cpu %.2f s of %.1f s = %.1f %% (goal <= 2 %%)\n", what, run.cpuSeconds,
                run.wallSeconds, 100.0 * run.cpuSeconds / run.wallSeconds);
}

} // namespace bench
