// SHA-256 of bytes as they come: what tells one data file's content from
// another's, whatever name or number it came under.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvi {

class Sha256 {
public:
    Sha256();
    void Add(const void* data, size_t size);
    // The digest as 64 lower-case hex digits; the object is spent after it.
    std::string HexDigest();

private:
    void Block(const uint8_t* block);
    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> pending_{};
    size_t pendingSize_ = 0;
    uint64_t totalBytes_ = 0;
};

// The digest of a whole file; empty, with errno set, when it cannot be read.
std::string Sha256OfFile(const std::string& path);

} // namespace korvi
