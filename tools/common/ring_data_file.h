// The data files the ring simulator holds, as they arrive on the PC: a
// 12-byte header (01 02 03 04, the data size and the file number, both
// 32 bits little-endian) and data byte i = (i * 31 + number) & 0xFF; and the
// digest the stand-in service logs a received file under.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ringsim {

// The file of that number with size data bytes, of which the first sent.
inline std::string DataFileBytes(uint32_t number, uint32_t size, uint32_t sent) {
    std::string bytes = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(size >> (8 * i));
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(number >> (8 * i));
    for (uint32_t i = 0; i < sent; ++i)
        bytes += static_cast<char>((i * 31 + number) & 0xFF);
    return bytes;
}

// FNV-1a over the bytes, 64 bits in hex: tells files apart in cloudsim's
// upload log.
inline std::string Digest(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace ringsim
