/*
 * Turns a 12-byte header, whose length the caller must have ensured, and the file size into one
 * fault; the first check that fails decides.
 */
#include "dock/rom_image.h"

#include "dock/frame.h"

namespace korvi {

RomHeader ParseRomHeader(const uint8_t* header) {
    RomHeader h;
    h.version = static_cast<int16_t>(ReadU16(header + 4));
    h.words = ReadU16(header + 6);
    h.kind = (h.version & 1) ? 'B' : 'A';
    h.modeTag = ReadU32(header + 8);
    return h;
}

ImageFault CheckRomImage(const RomHeader& header, size_t fileSize) {
    if (fileSize > kRomImageSize) return ImageFault::TooLarge;
    // The file may be longer than its words declare: with 5000 words, 20000 bytes, a 20010-byte
    // file passes and a 19999-byte one does not.
    if (fileSize < kRomHeaderBytes || static_cast<size_t>(header.words) * 4 > fileSize)
        return ImageFault::Truncated;
    if (header.kind != 'B' || header.modeTag != kModeApplication) return ImageFault::NotApplication;
    if (header.words < 16) return ImageFault::NoWholeBlock;
    return ImageFault::None;
}

bool IsContentFault(ImageFault fault) {
    return fault != ImageFault::None && fault != ImageFault::NotLoaded &&
           fault != ImageFault::Unreadable;
}

} // namespace korvi
