// The byte helpers the simulator's parts share: frames' headers, numbers
// inside payloads, hex for its files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ringsim {

inline constexpr uint8_t kHeader = 0x77;

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

inline std::vector<uint8_t> Unhex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline void PutU16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

inline void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

inline uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// What a line carries between two frames when it is noisy: no frame of any
// opcode either link accepts starts in it.
inline const std::vector<uint8_t> kJunk{0xFF, 0x77, 0x00, 0x55, 0xAA, 0x01, 0x00};

} // namespace ringsim
