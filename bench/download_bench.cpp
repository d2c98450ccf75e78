// Data file download speed over the ring simulator's pseudo-terminal.
//  1. unpaced: DownloadDataFile's bytes per second against a plain copy of the
//     same framed bytes through the same pseudo-terminal;
//  2. paced at the real line rate (11,520 bytes/s): total time against the
//     time the bytes need on the wire (target <= 1.05).
// usage: download_bench [DATA_BYTES] (default 1 MiB)
#include "dock/dock_result.h"
#include "dock/ring_link.h"
#include "platform/serial_port.h"
#include "tools/common/process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace korvi;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrameSize = 255;

// Bytes on the wire for one file: the header frame and the data frames.
size_t WireBytes(size_t dataBytes) {
    size_t frames = (dataBytes + kFrameSize - 1) / kFrameSize;
    return 4 + 12 + frames * 4 + dataBytes;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Requests the file and reads its frames without looking at them.
double PlainCopy(const std::string& port, size_t wireBytes) {
    SerialPort serial;
    if (!serial.Open(port) || !serial.Configure(SerialSettings{})) return -1;
    const uint8_t request[] = {0x77, 0x05, 0x00};
    std::vector<uint8_t> buffer(10240);
    auto start = Clock::now();
    serial.Write(request, sizeof request, 1000);
    size_t got = 0;
    while (got < wireBytes) {
        int n = serial.Read(buffer.data(), buffer.size(), 2000, 1);
        if (n <= 0) return -1;
        got += static_cast<size_t>(n);
    }
    return Seconds(Clock::now() - start);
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
    const size_t dataBytes = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 1u << 20;
    const size_t wire = WireBytes(dataBytes);
    const std::string file = "1:" + std::to_string(dataBytes);
    auto folder = std::filesystem::temp_directory_path() / "korvi-bench-data";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);

    {
        ChildProcess sim({RINGSIM_PATH, "--file", file, "--file", file, "--frame-size",
                          std::to_string(kFrameSize)});
        double plain = PlainCopy(sim.FirstLine(), wire); // not acknowledged: the file stays
        double download = Download(sim.FirstLine(), dataBytes);
        if (plain <= 0 || download <= 0) return 1;
        std::printf("unpaced: %zu data bytes, plain copy %.1f MB/s, DownloadDataFile %.1f MB/s, "
                    "ratio %.2f\n",
                    dataBytes, wire / plain / 1e6, wire / download / 1e6, plain / download);
    }
    {
        ChildProcess sim(
            {RINGSIM_PATH, "--pace", "--file", file, "--frame-size", std::to_string(kFrameSize)});
        double download = Download(sim.FirstLine(), dataBytes);
        if (download <= 0) return 1;
        double wireTime = wire / 11520.0;
        std::printf("paced: %zu wire bytes, wire time %.2f s, DownloadDataFile %.2f s, "
                    "ratio %.3f (target <= 1.05)\n",
                    wire, wireTime, download, download / wireTime);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
