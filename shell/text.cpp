/*
 * Formats printf-style text through a fixed stack buffer, and writes trace lines to standard error
 * behind a switch that is settled on first use. Both variadic functions hand their arguments to
 * FormatStringV, so one length limit holds for both.
 */
#include "shell/text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvi {

namespace {

std::atomic<int> g_trace{-1}; // -1: not decided yet

} // namespace

std::string FormatStringV(const char* format, va_list args) {
    char buffer[kMaxFormattedLength + 1];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return {};
    // vsnprintf reports the length the whole text would have had: a 2000-byte result gives n =
    // 2000, while the buffer holds 1023 bytes.
    return std::string(buffer, std::min(static_cast<size_t>(n), kMaxFormattedLength));
}

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    return text;
}

void SetDebugTrace(bool on) {
    g_trace = on ? 1 : 0;
}

bool DebugTraceEnabled() {
    int state = g_trace.load();
    if (state < 0) {
        const char* env = std::getenv("KORVI_DEBUG");
        state = env && std::strcmp(env, "1") == 0 ? 1 : 0;
        g_trace = state;
    }
    return state == 1;
}

void DebugTrace(const char* format, ...) {
    if (!DebugTraceEnabled()) return;
    va_list args;
    va_start(args, format);
    std::string line = FormatStringV(format, args);
    va_end(args);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace korvi
