// Text conversions and printf-style helpers shared by every layer.
#pragma once

#include "platform/unicode.h"

#include <cstdarg>
#include <string>

namespace korvi {

// Longest text, in characters, that FormatString and DebugTrace produce.
inline constexpr size_t kMaxFormattedLength = 1023;

// printf-style formatting into a narrow text of at most 1023 bytes; a longer
// result is cut at that length.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// A diagnostic line (at most 1023 bytes) on standard error. Quiet unless
// switched on, by SetDebugTrace or by KORVI_DEBUG=1 in the environment, the
// way debugger output is only seen with a debugger attached.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetDebugTrace(bool on);
bool DebugTraceEnabled();

} // namespace korvi
