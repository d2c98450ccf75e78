// The progress bar korvi-cli draws on a terminal: what, a bar, the percent,
// the bytes, the rate and the time left, in one line.
#pragma once

#include <cstdint>
#include <string>

namespace korvi {

// 1023 B, 1.5 KiB, 12.0 MiB.
std::string FormatBytes(int64_t bytes);

// The bar's line (without \r) after seconds since the first report; the
// rate and time left read "--" until some time has passed.
std::string FormatProgressLine(const std::string& what, int64_t done, int64_t total,
                               double seconds);

} // namespace korvi
