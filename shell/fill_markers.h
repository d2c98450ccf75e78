// "%1" … "%9" in a text replaced by the arguments, in one pass: a marker may
// stand anywhere and more than once, and an argument that itself holds "%2"
// (a path, a message from the service) is never filled in again. A marker
// without an argument stays as it is.
#pragma once

#include <initializer_list>
#include <string>

namespace korvi {

template <class Char>
std::basic_string<Char> FillMarkers(const std::basic_string<Char>& text,
                                    std::initializer_list<std::basic_string<Char>> args) {
    std::basic_string<Char> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t n = i + 1 < text.size() && text[i + 1] >= Char('1') && text[i + 1] <= Char('9')
                             ? static_cast<size_t>(text[i + 1] - Char('0'))
                             : 0;
        if (text[i] == Char('%') && n >= 1 && n <= args.size()) {
            out += *(args.begin() + (n - 1));
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace korvi
