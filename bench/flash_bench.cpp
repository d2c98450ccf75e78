// Firmware block transfer at the real line rate: a full 4095-block image to
// the ring simulator paced at 11,520 bytes/s, from BeginFlash to the last
// block, against the wire time of its 282,555 bytes (target <= 1.05).
#include "dock/dock_result.h"
#include "dock/flash_link.h"
#include "tools/common/process.h"
#include "tools/common/rom_image.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace korvi;
using Clock = std::chrono::steady_clock;

int main() {
    const auto image = ringsim::BuildRomImage(0x29, 65535);
    const auto path = std::filesystem::temp_directory_path() / "korvi-bench.rom";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    ChildProcess sim({RINGSIM_PATH, "--mode", "A", "--pace"});
    FlashLink link(sim.FirstLine());
    if (!link.LoadRomImage(path.string())) return 1;
    auto start = Clock::now();
    int result = link.BeginFlash();
    while (result == DOCK_OK || result == DOCK_MORE_BLOCKS) {
        if (link.blocksSent == link.blockCount) break;
        result = link.SendNextBlock();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    link.CloseFlashPort();
    std::filesystem::remove(path);
    if (link.blocksSent != 4095) {
        std::fprintf(stderr, "flash failed: %d after %d blocks\n", result, link.blocksSent);
        return 1;
    }
    const double wireBytes = 4095.0 * 69;
    const double wireTime = wireBytes / 11520.0;
    std::printf("flash: %d blocks, %.0f wire bytes, wire time %.2f s, transfer %.2f s, "
                "ratio %.3f (target <= 1.05)\n",
                link.blocksSent, wireBytes, wireTime, seconds, seconds / wireTime);
    return 0;
}
