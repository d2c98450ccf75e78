#include "shell/text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace korvi {

namespace {

// Runs iconv over the whole input; an invalid or cut-off sequence is replaced
// by `replacement` (already in the target encoding) and one input unit skipped.
std::string Convert(const char* to, const char* from, const char* data, size_t size, size_t unit,
                    const std::string& replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out;
    std::vector<char> buffer(4096);
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: skip one unit and mark the spot.
        out += replacement;
        size_t skip = std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return out;
}

// glibc's name for wchar_t in the host's own width and byte order.
const char* WideEncoding() {
    return "WCHAR_T";
}

std::atomic<int> g_trace{-1}; // -1: not decided yet

} // namespace

std::wstring Utf8ToWide(const std::string& text) {
    const wchar_t replacementChar = 0xFFFD;
    std::string replacement(reinterpret_cast<const char*>(&replacementChar), sizeof(wchar_t));
    std::string bytes = Convert(WideEncoding(), "UTF-8", text.data(), text.size(), 1, replacement);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                        bytes.size() / sizeof(wchar_t));
}

std::string WideToUtf8(const std::wstring& text) {
    return Convert("UTF-8", WideEncoding(), reinterpret_cast<const char*>(text.data()),
                   text.size() * sizeof(wchar_t), sizeof(wchar_t), "?");
}

std::wstring AnsiToWide(const std::string& text) {
    return Utf8ToWide(text);
}

std::string WideToAnsi(const std::wstring& text) {
    return WideToUtf8(text);
}

std::string FormatStringV(const char* format, va_list args) {
    char buffer[kMaxFormattedLength + 1];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return {};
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
