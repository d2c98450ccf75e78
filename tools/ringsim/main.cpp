// ringsim: plays the korvi dock and ring on a pseudo-terminal. Prints the
// terminal's path on the first line of standard output, then serves until
// it is terminated. A dock pulled and plugged in again (--hangup-after-blocks,
// --hangup-after-bytes) comes back on a new terminal, whose path is the next
// line.
#include "tools/ringsim/ring_model.h"
#include "tools/ringsim/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <random>
#include <sys/prctl.h>
#include <unistd.h>

using namespace ringsim;

namespace {

constexpr double kLineBytesPerSecond = 11520.0;
volatile std::sig_atomic_t g_stop = 0;

const char kUsage[] =
    "usage: ringsim [options]\n"
    "  --mode A|B            start in the boot loader (A) or the application (B, default)\n"
    "  --version N           firmware version word (default 37)\n"
    "  --no-ring             the dock reports no ring\n"
    "  --name TEXT           device name (default korvi)\n"
    "  --name-hex HEX        device name as bytes, any bytes (NUL too)\n"
    "  --address HEX12       device address as printed (default A1B2C3D4E5F6)\n"
    "  --file NUMBER:SIZE    queue a data file of SIZE data bytes (repeatable); its\n"
    "                        bytes: 01 02 03 04, SIZE and NUMBER (32 bits, little-\n"
    "                        endian), then data byte i = (i * 31 + NUMBER) & 0xFF\n"
    "  --frame-size N        data bytes per data frame, 1..255 (default 200)\n"
    "  --short-file N        send N data bytes fewer than the header announces\n"
    "  --error-response N    answer file requests with response N (2, 6, 100...)\n"
    "  --silent              never answer\n"
    "  --silent-op OP        never answer opcode OP (repeatable)\n"
    "  --wrong-opcode OP     answer OP with another opcode (repeatable)\n"
    "  --wrong-length OP     answer OP with one byte too many (repeatable)\n"
    "  --refuse              refuse set-time and set-alarms\n"
    "  --stay-in-app         answer the switch to the boot loader but keep running\n"
    "  --split               write every data file frame in two parts, 20 ms apart\n"
    "  --split-replies       write every reply in two parts, 20 ms apart\n"
    "  --byte-at-a-time      write every reply and data file frame one byte at a\n"
    "                        time, 3 ms apart\n"
    "  --coalesce            write a whole data file at once\n"
    "  By default every reply and data file frame goes out in 1 to 4 pieces cut at\n"
    "  random, each after a random gap of at most 5 ms, as a USB serial bridge\n"
    "  delivers them (the seed is printed on standard error at start):\n"
    "  --seed N              the seed of the random pieces\n"
    "  --whole               write every reply and data file frame whole\n"
    "  --small-pieces        write every reply and data file frame in pieces of 1 to\n"
    "                        4 bytes, 5 ms apart\n"
    "  --junk-before         noise bytes before every reply and data file frame\n"
    "  --leftover-before     every reply and data file frame comes in one write after\n"
    "                        a reply of another opcode, as an earlier request leaves\n"
    "                        behind\n"
    "  --pace                11,520 bytes/s both ways, as the real line\n"
    "  --verify-delay MS     boot loader's image check time (default 300)\n"
    "  --verify-response N   verify answer (default 0 when every block came, else 1)\n"
    "  --restart-delay MS    time until the new application announces itself (300)\n"
    "  --restart-tag TEXT    mode tag the new application announces (BBBB)\n"
    "  --no-leading-zero     no 0 byte before the announcement\n"
    "  --announce-with-ack   the new application announces itself in the same write\n"
    "                        as the boot loader's acknowledgement of the restart\n"
    "  --lose-acks N         the first N file acknowledgements never reach the\n"
    "                        ring: no answer, the file stays and is offered again\n"
    "  --keep-files          acknowledgements are answered, files are never dropped\n"
    "  --stuck-in-boot-loader\n"
    "                        the restart is acknowledged, the application never starts\n"
    "  --request-log FILE    append the opcode of every request the ring takes to\n"
    "                        FILE, two hex digits a line, as it comes\n"
    "  --wire-log FILE       when the simulator ends, write to FILE how many bytes\n"
    "                        it read (\"in N\") and wrote (\"out N\")\n"
    "  --state FILE          keep what the program set and did in FILE, and the\n"
    "                        data files the ring still holds\n"
    "  --resume              the ring comes back: its data files, mode and counts\n"
    "                        are those the --state FILE of an earlier run holds\n"
    "  --flash-out FILE      write the flashed image to FILE at verification\n"
    "  --hangup-after-blocks N\n"
    "                        once the N-th image block has come, close the terminal\n"
    "                        (the dock is pulled: the program's next read or write\n"
    "                        fails), keep the ring as it is (in its boot loader with\n"
    "                        part of the image), open a new terminal and print its\n"
    "                        path as the next line (the dock is back)\n"
    "Faults in the middle of a data file, each once, when N bytes of data file\n"
    "frames (counted over the whole run) have gone out:\n"
    "  --hangup-after-bytes N  the dock is pulled and comes back, as with\n"
    "                        --hangup-after-blocks; the ring keeps the file\n"
    "  --stall-after-bytes N the ring stops sending: the rest of the file never\n"
    "                        comes; the ring keeps the file and answers again\n"
    "  --garbage-after-bytes N\n"
    "                        junk bytes go out after the frame that reaches N\n";

int ParseInt(const char* text) {
    return static_cast<int>(std::strtol(text, nullptr, 0));
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--no-ring")
            o.ringPresent = false;
        else if (arg == "--silent")
            o.silent = true;
        else if (arg == "--stay-in-app")
            o.staysInApp = true;
        else if (arg == "--refuse")
            o.refuse = true;
        else if (arg == "--split")
            o.split = true;
        else if (arg == "--split-replies")
            o.splitReplies = true;
        else if (arg == "--coalesce")
            o.coalesce = true;
        else if (arg == "--pace")
            o.pace = true;
        else if (arg == "--byte-at-a-time")
            o.byteAtATime = true;
        else if (arg == "--resume")
            o.resume = true;
        else if (arg == "--no-leading-zero")
            o.leadingZero = false;
        else if (arg == "--announce-with-ack")
            o.announceWithAck = true;
        else if (arg == "--keep-files")
            o.keepFiles = true;
        else if (arg == "--stuck-in-boot-loader")
            o.stuckInBootLoader = true;
        else if (arg == "--whole")
            o.delivery = Options::Delivery::Whole;
        else if (arg == "--small-pieces")
            o.delivery = Options::Delivery::SmallPieces;
        else if (arg == "--junk-before")
            o.junkBefore = true;
        else if (arg == "--leftover-before")
            o.leftoverBefore = true;
        else if (!(v = value()))
            return false;
        else if (arg == "--mode")
            o.mode = v[0] == 'A' ? 'A' : 'B';
        else if (arg == "--version")
            o.version = static_cast<uint16_t>(ParseInt(v));
        else if (arg == "--name")
            o.name = v;
        else if (arg == "--name-hex") {
            o.name.clear();
            for (size_t i = 0; i + 1 < std::strlen(v); i += 2)
                o.name +=
                    static_cast<char>(std::strtoul(std::string(v + i, 2).c_str(), nullptr, 16));
        } else if (arg == "--address") {
            o.address = v;
            if (o.address.size() != 12) return false;
        } else if (arg == "--file") {
            const char* colon = std::strchr(v, ':');
            if (!colon) return false;
            o.files.push_back({static_cast<uint32_t>(std::strtoul(v, nullptr, 0)),
                               static_cast<uint32_t>(std::strtoul(colon + 1, nullptr, 0))});
        } else if (arg == "--frame-size")
            o.frameSize = std::clamp(ParseInt(v), 1, 255);
        else if (arg == "--short-file")
            o.shortBy = ParseInt(v);
        else if (arg == "--error-response")
            o.errorResponse = ParseInt(v);
        else if (arg == "--silent-op")
            o.silentOps.insert(ParseInt(v));
        else if (arg == "--wrong-opcode")
            o.wrongOpcode.insert(ParseInt(v));
        else if (arg == "--wrong-length")
            o.wrongLength.insert(ParseInt(v));
        else if (arg == "--lose-acks")
            o.loseAcks = ParseInt(v);
        else if (arg == "--verify-delay")
            o.verifyDelayMs = ParseInt(v);
        else if (arg == "--verify-response")
            o.verifyResponse = ParseInt(v);
        else if (arg == "--restart-delay")
            o.restartDelayMs = ParseInt(v);
        else if (arg == "--restart-tag")
            o.restartTag = v;
        else if (arg == "--state")
            o.stateFile = v;
        else if (arg == "--request-log")
            o.requestLog = v;
        else if (arg == "--wire-log")
            o.wireLog = v;
        else if (arg == "--flash-out")
            o.flashOut = v;
        else if (arg == "--seed")
            o.seed = std::strtoull(v, nullptr, 0);
        else if (arg == "--hangup-after-blocks")
            o.hangupAfterBlocks = ParseInt(v);
        else if (arg == "--hangup-after-bytes")
            o.hangupAfterBytes = ParseInt(v);
        else if (arg == "--stall-after-bytes")
            o.stallAfterBytes = ParseInt(v);
        else if (arg == "--garbage-after-bytes")
            o.garbageAfterBytes = ParseInt(v);
        else
            return false;
    }
    return true;
}

Clock::duration WireTime(size_t bytes) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / kLineBytesPerSecond));
}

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
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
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
