#include "sync/summary_numbers.h"

#include <initializer_list>
#include <string_view>

namespace korvi {

namespace {

// Spaces as the service may send them: ASCII, no-break, ideographic.
std::string_view Trim(std::string_view text) {
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (std::string_view space : {" ", "\t", "\r", "\n", "\xC2\xA0", "\xE3\x80\x80"}) {
            if (text.substr(0, space.size()) == space) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number at the start of text: digits, commas between groups of three,
// then a fraction; the text after it is left in text.
std::optional<double> TakeNumber(std::string_view& text) {
    size_t at = 0;
    double whole = 0;
    int digits = 0;
    while (at < text.size()) {
        if (IsDigit(text[at])) {
            // No figure of a day has more digits; more would not stay exact.
            if (++digits > 15) return std::nullopt;
            whole = whole * 10 + (text[at] - '0');
            ++at;
        } else if (text[at] == ',' && at > 0 && at + 3 < text.size() && IsDigit(text[at + 1]) &&
                   IsDigit(text[at + 2]) && IsDigit(text[at + 3]) &&
                   (at + 4 >= text.size() || !IsDigit(text[at + 4]))) {
            at += 1; // a thousands separator: the three digits follow
        } else {
            break;
        }
    }
    if (at == 0) return std::nullopt;
    if (at + 1 < text.size() && text[at] == '.' && IsDigit(text[at + 1])) {
        double scale = 0.1;
        for (++at; at < text.size() && IsDigit(text[at]); ++at, scale /= 10)
            whole += (text[at] - '0') * scale;
    }
    text.remove_prefix(at);
    return whole;
}

// Whether text starts with one of words; the word is taken off it.
bool TakeWord(std::string_view& text, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
        if (text.substr(0, word.size()) == word) {
            text.remove_prefix(word.size());
            text = Trim(text);
            return true;
        }
    return false;
}

bool HasDigit(std::string_view text) {
    for (char c : text)
        if (IsDigit(c)) return true;
    return false;
}

const std::initializer_list<std::string_view> kHourWords = {"小时", "时", "hours", "hour",
                                                            "hrs",  "hr", "h",     "H"};
const std::initializer_list<std::string_view> kMinuteWords = {"分钟", "分",  "minutes", "minute",
                                                              "mins", "min", "m"};

// Sleep as hours: "7.5", "7小时30分", "7h30m", "7:30", "450分钟".
std::optional<double> SleepHours(double first, std::string_view rest, std::string_view unit) {
    if (rest.empty()) {
        std::string_view u = Trim(unit);
        return TakeWord(u, kMinuteWords) && u.empty() ? first / 60 : first;
    }
    if (rest[0] == ':') {
        rest.remove_prefix(1);
        if (rest.empty() || rest.size() > 2 || !IsDigit(rest[0]) || !IsDigit(rest.back()))
            return std::nullopt;
        const int minutes = std::stoi(std::string(rest));
        return minutes < 60 ? std::optional<double>(first + minutes / 60.0) : std::nullopt;
    }
    if (TakeWord(rest, kMinuteWords))
        return HasDigit(rest) ? std::nullopt : std::optional(first / 60);
    if (!TakeWord(rest, kHourWords)) return HasDigit(rest) ? std::nullopt : std::optional(first);
    if (rest.empty() || !IsDigit(rest[0]))
        return HasDigit(rest) ? std::nullopt : std::optional(first);
    const std::optional<double> minutes = TakeNumber(rest);
    rest = Trim(rest);
    TakeWord(rest, kMinuteWords);
    if (!minutes || HasDigit(rest) || *minutes >= 60) return std::nullopt;
    return first + *minutes / 60;
}

} // namespace

std::optional<double> ReadSummaryNumber(int rowType, const std::string& value,
                                        const std::string& unit) {
    if (rowType < kRowSteps || rowType > kRowSleep) return std::nullopt;
    std::string_view text = Trim(value);
    std::optional<double> number = TakeNumber(text);
    if (!number) return std::nullopt;
    text = Trim(text);
    if (rowType == kRowSleep) return SleepHours(*number, text, unit);
    if (TakeWord(text, {"万"})) *number *= 10000;
    // Words or a unit may follow; another figure may not ("60-80", "1/2").
    if (HasDigit(text)) return std::nullopt;
    return number;
}

} // namespace korvi
