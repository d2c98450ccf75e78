// Builds firmware images the ring simulator accepts: a 12-byte header
// (4 free bytes, version word, length in 32-bit words, mode tag) followed by
// a recognisable byte pattern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ringsim {

inline std::vector<uint8_t> BuildRomImage(uint16_t version, uint16_t words,
                                          const std::string& tag = "BBBB") {
    std::vector<uint8_t> image(size_t{words} * 4 < 12 ? 12 : size_t{words} * 4);
    for (size_t i = 12; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    image[0] = 'K';
    image[1] = 'R';
    image[2] = 'O';
    image[3] = 'M';
    image[4] = static_cast<uint8_t>(version);
    image[5] = static_cast<uint8_t>(version >> 8);
    image[6] = static_cast<uint8_t>(words);
    image[7] = static_cast<uint8_t>(words >> 8);
    for (size_t i = 0; i < 4; ++i)
        image[8 + i] = i < tag.size() ? static_cast<uint8_t>(tag[i]) : 0;
    return image;
}

// The same header over bytes that look random (a fixed xorshift run for each
// seed): an image that compresses as poorly as real firmware, as the
// service's packages hold.
inline std::vector<uint8_t> BuildNoisyRomImage(uint16_t version, uint16_t words,
                                               const std::string& tag = "BBBB",
                                               uint32_t seed = 0x4B524F4D) {
    std::vector<uint8_t> image = BuildRomImage(version, words, tag);
    uint32_t state = seed ? seed : 1;
    for (size_t i = 12; i < image.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image[i] = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

} // namespace ringsim
