/*
 * Cleans text in three steps: UTF-8 is decoded to wide characters, control characters are replaced
 * one by one, and the result is encoded again.
 */
#include "cli/outside_text.h"

#include "platform/unicode.h"

#include <cstdio>

namespace korvi {

namespace {

bool C0(wchar_t c) {
    return (c < 0x20 && c != L'\n' && c != L'\t') || c == 0x7F;
}

// Needs decoded characters: U+009B is the bytes C2 9B in UTF-8, and 9B also occurs inside ordinary
// characters.
bool C1(wchar_t c) {
    return c >= 0x80 && c <= 0x9F;
}

} // namespace

std::string ForPeople(const std::string& text) {
    std::wstring shown;
    for (wchar_t c : Utf8ToWide(text)) {
        if (!C0(c) && !C1(c)) {
            shown += c;
            continue;
        }
        wchar_t escaped[8];
        std::swprintf(escaped, 8, C1(c) ? L"\\u%04X" : L"\\x%02X", static_cast<unsigned>(c));
        shown += escaped;
    }
    return WideToUtf8(shown);
}

std::string ForJson(const std::string& text) {
    std::wstring valid = Utf8ToWide(text);
    for (wchar_t& c : valid)
        if (C1(c)) c = 0xFFFD;
    return WideToUtf8(valid);
}

} // namespace korvi
