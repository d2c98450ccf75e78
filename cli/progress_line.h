// The progress bar korvi-cli draws on a terminal: what, a bar, the percent,
// the bytes, the rate and the time left, in one line.
#pragma once

#include <cstdint>
#include <string>

namespace korvi {

// 1023 B, 1.5 KiB, 12.0 MiB.
std::string FormatBytes(int64_t bytes);

// The bar's line (without \r) after seconds since the first report; the
// rate and time left read "--" until some time has passed. On a terminal of
// columns (0: no limit) the line fits one row: the time left goes first,
// then the rate, then the bytes, then the bar shrinks.
std::string FormatProgressLine(const std::string& what, int64_t done, int64_t total, double seconds,
                               int columns = 0);

// Columns a UTF-8 text takes on a terminal: a Chinese character takes two.
size_t TerminalColumns(const std::string& text);

} // namespace korvi
