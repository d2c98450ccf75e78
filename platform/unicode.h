// Conversions between UTF-8 (narrow text, which plays the part of the
// "ANSI code page" here) and wide text.
#pragma once

#include <string>

namespace korvi {

// Invalid input sequences become U+FFFD (wide) or "?" (narrow) instead of
// cutting the text short.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

} // namespace korvi
