// Firmware block transfer at the real line rate: a full 4096-block image to
// the ring simulator's boot loader paced at 11,520 bytes/s, from BeginFlash
// until the ring answers the image check sent after the last block (so every
// block has reached it, not only the terminal's queue), against a plain loop
// that writes the same frames (goal <= 1.01) and against the wire time of the
// blocks' 282,624 bytes; then a whole korvi-cli flash and its CPU time as a
// share of its run (goal <= 2 %).
#include "bench/bench_util.h"
#include "dock/dock_result.h"
#include "dock/flash_link.h"
#include "tools/common/process.h"
#include "tools/common/rom_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace korvi;
using bench::Clock;
using bench::Seconds;

namespace {

constexpr size_t kDeviceInfoReplyBytes = 4 + 8;
constexpr size_t kVerifyReplyBytes = 4;
// The blocks still queued in the terminal reach the ring well within this.
constexpr int kQueuedBlocksMs = 30000;

// Times BeginFlash, every block and the image check; -1 when a block did not
// go out or the check failed.
double Flash(const std::string& port, const std::string& imagePath) {
    FlashLink link(port);
    if (!link.LoadRomImage(imagePath)) return -1;
    auto start = Clock::now();
    int result = link.BeginFlash();
    while (result == DOCK_OK || result == DOCK_MORE_BLOCKS) {
        if (link.blocksSent == link.blockCount) break;
        result = link.SendNextBlock();
    }
    if (result == DOCK_OK) {
        // The answer comes once the ring has read every block before it.
        result = link.Verify(true);
        while (result == DOCK_READ_FAILED && Seconds(Clock::now() - start) * 1000 < kQueuedBlocksMs)
            result = link.Verify(false);
    }
    double seconds = Seconds(Clock::now() - start);
    link.CloseFlashPort();
    if (link.blocksSent != link.blockCount || result != DOCK_OK) {
        std::fprintf(stderr, "flash failed: %d after %d blocks\n", result, link.blocksSent);
        return -1;
    }
    return seconds;
}

// The frames BeginFlash, SendNextBlock and Verify write, built by the same
// layout, reading the replies without looking at them (the boot loader
// answers none of the blocks).
double PlainFlash(const std::string& port, const std::string& imagePath) {
    FlashLink image(port); // only for the loaded image and its header fields
    if (!image.LoadRomImage(imagePath)) return -1;
    bench::PlainPort plain;
    auto start = Clock::now();
    if (!plain.Open(port)) return -1;
    if (!plain.Send(OP_DEVICE_INFO) || !plain.Take(kDeviceInfoReplyBytes)) return -1;
    uint8_t descriptor[8];
    WriteU16(descriptor, static_cast<uint16_t>(image.romVersion));
    WriteU16(descriptor + 2, static_cast<uint16_t>(image.imageWords));
    WriteU32(descriptor + 4, image.modeTag);
    if (!plain.Send(OP_IMAGE_INFO, descriptor, sizeof descriptor)) return -1;
    const int bytes = image.imageWords * 4;
    const int blocks = (bytes + kBlockBytes - 1) / kBlockBytes;
    uint8_t payload[2 + kBlockBytes];
    for (int i = 0; i < blocks; ++i) {
        WriteU16(payload, static_cast<uint16_t>(i));
        std::fill(payload + 2, payload + sizeof payload, 0xFF); // a last part block
        std::copy_n(image.image.begin() + i * kBlockBytes,
                    std::min(kBlockBytes, bytes - i * kBlockBytes), payload + 2);
        if (!plain.Send(OP_IMAGE_BLOCK, payload, sizeof payload)) return -1;
    }
    if (!plain.Send(OP_VERIFY) || !plain.Take(kVerifyReplyBytes, kQueuedBlocksMs)) return -1;
    return Seconds(Clock::now() - start);
}

} // namespace

int main() {
    // Whatever korvi-cli keeps stays out of the user's folders.
    const auto folder = std::filesystem::temp_directory_path() / "korvi-bench-flash";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    const auto image = ringsim::BuildRomImage(0x29, 65535);
    const auto path = std::filesystem::temp_directory_path() / "korvi-bench.rom";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    double plain, flash;
    {
        ChildProcess sim({RINGSIM_PATH, "--mode", "A", "--pace", "--whole", "--verify-delay", "0"});
        plain = PlainFlash(sim.FirstLine(), path.string());
    }
    {
        ChildProcess sim({RINGSIM_PATH, "--mode", "A", "--pace", "--whole", "--verify-delay", "0"});
        flash = Flash(sim.FirstLine(), path.string());
    }
    if (plain <= 0 || flash <= 0) {
        std::filesystem::remove(path);
        return 1;
    }
    const double wireTime =
        4096.0 * (kRequestHeaderSize + 2 + kBlockBytes) / bench::kLineBytesPerSecond;
    bench::PrintAgainstBaseline("flash paced", flash, plain, wireTime);

    // The whole update from the application: the switch into the boot loader,
    // the blocks, the check and the restart.
    ChildProcess sim({RINGSIM_PATH, "--pace", "--whole"});
    auto run =
        bench::RunMeasured({KORVI_CLI_PATH, "--port", sim.FirstLine(), "flash", path.string()});
    std::filesystem::remove(path);
    std::filesystem::remove_all(folder);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "korvi-cli flash failed: exit %d\n", run.exitCode);
        return 1;
    }
    bench::PrintCpuShare("korvi-cli flash", run);
    return 0;
}
