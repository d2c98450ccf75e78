// Data file download speed over the ring simulator's pseudo-terminal.
//  1. unpaced: DownloadDataFile's bytes per second against a plain loop that
//     exchanges the same frames through the same pseudo-terminal;
//  2. paced at the real line rate (11,520 bytes/s): DownloadDataFile's time
//     against the plain loop's (goal <= 1.01) and against the wire time;
//  3. paced: korvi-cli download's CPU time as a share of its run (goal <= 2 %).
// usage: download_bench [DATA_BYTES] (default 256 KiB: about 23 s a paced run)
#include "bench/bench_util.h"
#include "dock/dock_result.h"
#include "dock/ring_link.h"
#include "tools/common/process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace korvi;
using bench::Clock;
using bench::Seconds;

namespace {

constexpr int kFrameSize = 255;
constexpr size_t kReplyHeaderBytes = 4;
constexpr size_t kAddressBytes = 6;

// Bytes on the wire for one file: the header frame and the data frames.
size_t WireBytes(size_t dataBytes) {
    size_t frames = (dataBytes + kFrameSize - 1) / kFrameSize;
    return 4 + 12 + frames * 4 + dataBytes;
}

// The frames DownloadDataFile exchanges, without looking at any of them: asks
// the address and reads its reply, requests the file and reads its bytes,
// acknowledges it and reads the answer.
double PlainDownload(const std::string& port, size_t wireBytes) {
    bench::PlainPort plain;
    auto start = Clock::now();
    if (!plain.Open(port)) return -1;
    bool done = plain.Send(OP_DEVICE_ADDRESS) && plain.Take(kReplyHeaderBytes + kAddressBytes) &&
                plain.Send(OP_FILE_HEADER) && plain.Take(wireBytes) && plain.Send(OP_FILE_ACK) &&
                plain.Take(kReplyHeaderBytes);
    return done ? Seconds(Clock::now() - start) : -1;
}

double Download(const std::string& port, size_t dataBytes) {
    RingLink ring(port);
    std::atomic<bool> cancel{false};
    auto start = Clock::now();
    int result = ring.DownloadDataFile(cancel);
    double seconds = Seconds(Clock::now() - start);
    if (result != DOCK_OK || std::filesystem::file_size(ring.lastDataFile) != dataBytes + 12) {
        std::fprintf(stderr, "download failed: %d\n", result);
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const size_t dataBytes = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 256u * 1024;
    const size_t wire = WireBytes(dataBytes);
    const std::string file = "1:" + std::to_string(dataBytes);
    const std::string frameSize = std::to_string(kFrameSize);
    // Downloaded files, and whatever korvi-cli keeps, stay out of the user's folders.
    auto folder = std::filesystem::temp_directory_path() / "korvi-bench-data";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);

    {
        // Twice: the plain loop's acknowledgement takes the first away.
        ChildProcess sim(
            {RINGSIM_PATH, "--whole", "--file", file, "--file", file, "--frame-size", frameSize});
        double plain = PlainDownload(sim.FirstLine(), wire);
        double download = Download(sim.FirstLine(), dataBytes);
        if (plain <= 0 || download <= 0) return 1;
        std::printf("unpaced: %zu data bytes, plain loop %.1f MB/s, DownloadDataFile %.1f MB/s, "
                    "ratio %.2f\n",
                    dataBytes, wire / plain / 1e6, wire / download / 1e6, plain / download);
    }
    {
        // Whole frames: what is measured is the line's rate, not a bridge's pauses.
        const std::vector<std::string> paced = {RINGSIM_PATH, "--pace",       "--whole", "--file",
                                                file,         "--frame-size", frameSize};
        double plain, download;
        {
            ChildProcess sim(paced);
            plain = PlainDownload(sim.FirstLine(), wire);
        }
        {
            ChildProcess sim(paced);
            download = Download(sim.FirstLine(), dataBytes);
        }
        if (plain <= 0 || download <= 0) return 1;
        bench::PrintAgainstBaseline("download paced", download, plain,
                                    wire / bench::kLineBytesPerSecond);

        ChildProcess sim(paced);
        auto run = bench::RunMeasured({KORVI_CLI_PATH, "--port", sim.FirstLine(), "download"});
        if (run.exitCode != 0) {
            std::fprintf(stderr, "korvi-cli download failed: exit %d\n", run.exitCode);
            return 1;
        }
        bench::PrintCpuShare("korvi-cli download", run);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
