// A firmware image file: its 12-byte header (4 free bytes, version word,
// length in 32-bit words, mode tag), and the one rule that says whether the
// ring can be given it. The window and korvi-cli both go by this rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvi {

// The largest image file: the ring's whole program memory.
inline constexpr size_t kRomImageSize = 262144;
inline constexpr size_t kRomHeaderBytes = 12;

struct RomHeader {
    int16_t version = 0;  // bit 0 set: an application image; users see version >> 1
    int32_t words = 0;    // image length in 32-bit words, header included
    char kind = 0;        // 'B' application image, 'A' otherwise
    uint32_t modeTag = 0; // kModeApplication for an application image
};
RomHeader ParseRomHeader(const uint8_t* header);

// What is wrong with an image.
enum class ImageFault {
    None,
    NotLoaded,      // no image was loaded
    Unreadable,     // missing or unreadable here: a local failure, not the image's
    TooLarge,       // more bytes than kRomImageSize
    Truncated,      // shorter than its header, or than the words its header declares
    NotApplication, // not an application image
    NoWholeBlock,   // fewer words than one 64-byte block
};

// The rule, for a file of fileSize bytes whose first bytes gave header.
ImageFault CheckRomImage(const RomHeader& header, size_t fileSize);
// The image itself is bad (the same bytes would fail again), as opposed to
// a failure to read it here.
bool IsContentFault(ImageFault fault);

} // namespace korvi
