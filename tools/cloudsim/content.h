// What cloudsim's replies are made of: JSON text, received archives, ROM
// packages and the head image.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <vector>

namespace cloudsim {

// The body of the "huge" package: more than any download may take.
constexpr size_t kHugePackageBytes = (size_t{16} << 20) + 1;
// The padded reply of the "huge" fault: more than any reply may bring.
constexpr size_t kHugeReplyBytes = size_t{24} << 20;

// Text as a JSON string's content.
std::string Escape(const std::string& s);
// The names of the archive's entries; each file is kept in keepIn (when
// given) and logged to logPath (when given) with the device it came for.
std::vector<std::string> Unzip(const std::string& bytes, const std::string& keepIn,
                               const std::string& logPath = {}, const std::string& device = {});
// The ROM package of that version, of one of the --rom-package kinds but
// "huge" (which is streamed, never built).
std::string RomPackage(int version, const std::string& kind);
// A 1x1 PNG for the head image.
std::string HeadImage();
// A body of zeros, a piece at a time.
bool Zeros(size_t, size_t length, httplib::DataSink& sink);

} // namespace cloudsim
