// makerom: writes a firmware image for the ring simulator.
#include "tools/common/rom_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fputs("usage: makerom OUTPUT VERSION WORDS [TAG]\n"
                   "  VERSION  version word (bit 0 set: an application image)\n"
                   "  WORDS    image length in 32-bit words (at most 65535)\n"
                   "  TAG      mode tag, BBBB for an application image (default)\n",
                   stderr);
        return 2;
    }
    // Base 0 takes decimal, hex after 0x and octal after a leading 0, so 37 and 0x25 give the same
    // version.
    auto version = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 0));
    auto words = static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0));
    auto image = ringsim::BuildRomImage(version, words, argc == 5 ? argv[4] : "BBBB");
    // Binary, so that no byte of the image is translated on its way out.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    // A stream that failed to open ignores the write and still tests false here.
    return out ? 0 : 1;
}
