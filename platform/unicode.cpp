#include "platform/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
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

} // namespace

std::wstring Utf8ToWide(const std::string& text) {
    const wchar_t replacementChar = 0xFFFD;
    std::string replacement(reinterpret_cast<const char*>(&replacementChar), sizeof(wchar_t));
    std::string bytes = Convert(WideEncoding(), "UTF-8", text.data(), text.size(), 1, replacement);
    std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data()),
                      bytes.size() / sizeof(wchar_t));
    // glibc also decodes the old long forms past U+10FFFF (F4 90 80 80 and
    // up, five and six bytes): no character, and nothing UTF-16 can hold, so
    // an INI file would store it as a broken surrogate pair.
    for (wchar_t& c : wide)
        if (static_cast<uint32_t>(c) > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = replacementChar;
    return wide;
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

} // namespace korvi
