// ringsim: plays the korvi dock and ring on a pseudo-terminal. Prints the
// terminal's path on the first line of standard output, then serves until
// it is terminated. A dock pulled and plugged in again (--hangup-after-blocks,
// --hangup-after-bytes) comes back on a new terminal, whose path is the next
// line.
#include "tools/ringsim/options.h"
#include "tools/ringsim/ring_model.h"
#include "tools/ringsim/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <random>
#include <sys/prctl.h>
#include <unistd.h>

using namespace ringsim;

namespace {

constexpr double kLineBytesPerSecond = 11520.0;
// The one thing the signal handlers touch. The main loop looks at it on each round, and a round
// sleeps at most a second in poll.
volatile std::sig_atomic_t g_stop = 0;

Clock::duration WireTime(size_t bytes) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / kLineBytesPerSecond));
}

// Rounded up: 2.3 ms gives 3. Rounded down, the last part of a millisecond would become a timeout
// of 0, and the main loop would spin through poll until the moment came.
int MillisecondsUntil(Clock::time_point t, Clock::time_point now) {
    if (t <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(t - now).count());
}

} // namespace

int main(int argc, char** argv) {
    // A simulator lives no longer than the test or script that started it,
    // even when that one crashed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    Options options;
    switch (ParseOptions(argc, argv, options)) {
    case Parsed::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case Parsed::Wrong:
        std::fputs(kUsage, stderr);
        return 2;
    case Parsed::Run:
        break;
    }
    if (options.seed == 0) options.seed = std::random_device{}() | 1;
    // Told first, so that a run that failed can be played again.
    std::fprintf(stderr, "ringsim: seed %llu\n", static_cast<unsigned long long>(options.seed));
    Terminal line;
    if (!line.Open()) return 1;

    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGPIPE, SIG_IGN);

    Ring ring(options);
    if (options.resume && !ring.ReadState()) {
        std::fprintf(stderr, "ringsim: no state to resume in %s\n", options.stateFile.c_str());
        return 1;
    }
    ring.WriteState();
    line.Announce();
    // Pulled: whatever was on its way either side is lost.
    auto pullAndReplug = [&] {
        line.Close();
        ring.Disconnect();
        const auto now = Clock::now();
        return line.Open() ? (line.Announce(), now) : Clock::time_point{};
    };

    Clock::time_point readReadyAt = Clock::now(), writeReadyAt = Clock::now();
    uint64_t bytesIn = 0, bytesOut = 0;
    uint8_t buffer[4096];
    while (!g_stop) {
        const int master = line.Master();
        Clock::time_point now = Clock::now();
        auto& out = ring.Output();
        bool blocked = false;
        while (!out.empty() && out.begin()->first <= now && now >= writeReadyAt) {
            Chunk& chunk = out.begin()->second;
            if (chunk.action) {
                auto action = std::move(chunk.action);
                chunk.action = nullptr;
                action();
            }
            if (chunk.sent < chunk.bytes.size()) {
                ssize_t n = ::write(master, chunk.bytes.data() + chunk.sent,
                                    chunk.bytes.size() - chunk.sent);
                if (n < 0 && errno == EAGAIN) {
                    blocked = true;
                    break;
                }
                // Any other error: nobody reads, the bytes are lost as on a wire.
                chunk.sent = n < 0 ? chunk.bytes.size() : chunk.sent + static_cast<size_t>(n);
                if (n > 0) bytesOut += static_cast<uint64_t>(n);
                if (n > 0 && options.pace) writeReadyAt = now + WireTime(static_cast<size_t>(n));
            }
            if (chunk.sent >= chunk.bytes.size()) out.erase(out.begin());
            now = Clock::now();
            if (ring.HangupPending()) break;
        }
        if (ring.TakeHangup()) {
            readReadyAt = writeReadyAt = pullAndReplug();
            if (readReadyAt == Clock::time_point{}) return 1;
            continue;
        }

        int timeout = 1000;
        if (!out.empty())
            timeout = std::min(timeout,
                               MillisecondsUntil(std::max(out.begin()->first, writeReadyAt), now));
        bool canRead = now >= readReadyAt;
        if (!canRead) timeout = std::min(timeout, MillisecondsUntil(readReadyAt, now));
        pollfd pfd[2] = {
            {master, static_cast<short>((canRead ? POLLIN : 0) | (blocked ? POLLOUT : 0)), 0},
            {line.OpensAndCloses(), POLLIN, 0}};
        int ready = ::poll(pfd, 2, blocked ? 10 : timeout);
        if (ready > 0 && (pfd[1].revents & POLLIN)) line.TakeOpensAndCloses();
        if (ready <= 0 || !(pfd[0].revents & POLLIN)) continue;
        // Paced, the ring takes small bites at the line's rate.
        size_t want = options.pace ? 64 : sizeof buffer;
        ssize_t n = ::read(master, buffer, want);
        if (n > 0) {
            bytesIn += static_cast<uint64_t>(n);
            now = Clock::now();
            if (options.pace) readReadyAt = now + WireTime(static_cast<size_t>(n));
            ring.Receive(buffer, static_cast<size_t>(n), now);
            if (ring.TakeHangup()) {
                readReadyAt = writeReadyAt = pullAndReplug();
                if (readReadyAt == Clock::time_point{}) return 1;
            }
        }
    }
    if (!options.wireLog.empty())
        std::ofstream(options.wireLog) << "in " << bytesIn << "\nout " << bytesOut << "\n";
    return 0;
}
