// The firmware the service offers: what its ROM information says, and the
// ZIP package that holds the image. The package comes from the network, so
// unpacking trusts none of it: one image file, under its base name, inside a
// private folder, no links, no more bytes than a whole image.
#pragma once

#include "cloud/server_api.h"

#include <cstddef>
#include <string>

namespace korvi {

struct RomInfo {
    std::string hardwareName; // item 18
    std::string romUrl;       // item 19
    int latestVersion = -1;   // item 20, as users see it; -1 when unreadable
    // A version, an address and the hardware "korvi" (case ignored).
    bool Usable() const;
};

// The ROM items of a reply. The version counts only when it is a plain
// decimal number and nothing else.
RomInfo ReadRomInfo(const HomeReply& reply);

// Entries this small (compressed) are no firmware image.
inline constexpr size_t kMinRomEntryCompressedBytes = 10240;

enum class UnpackFailure {
    None,
    NotZip,      // the package cannot be read as a ZIP archive
    NoImage,     // no ".bin" entry larger than kMinRomEntryCompressedBytes
    UnsafeName,  // the entry's base name is empty, "." or ".."
    NotAFile,    // the entry is a symbolic link or another thing than a file
    TooLarge,    // the entry declares more than the largest image
    Corrupt,     // its bytes do not match its size or checksum
    CannotWrite, // the folder or the file could not be made or written
};

struct UnpackResult {
    std::string imagePath; // the unpacked image, empty on failure
    std::string error;     // why not, for the log
    UnpackFailure failure = UnpackFailure::None;
    bool Ok() const { return !imagePath.empty(); }
};

// Unpacks the first entry whose name ends in ".bin" (case ignored) and whose
// compressed size is greater than 10240 bytes into tempFolder (created 0700
// when missing; emptied first). An entry of more than maxImageBytes (the
// largest image the firmware update takes) is refused. The file is named by the entry's base name
// and created anew (0600, never through a link); a failure leaves no part of
// it behind, and nothing is written outside tempFolder.
UnpackResult UnpackRomPackage(const std::string& packagePath, const std::string& tempFolder,
                              size_t maxImageBytes);

// Removes the folder and everything in it without following links (a link
// is removed, never what it points to). True when the folder is gone,
// including when it was never there.
bool RemoveTempFolder(const std::string& folder);

} // namespace korvi
