/*
 * Turns profile text into a birth year, or into nothing when no plausible year comes out. Both
 * readers take the current year as an argument, so their results depend on their input alone.
 */
#include "shell/birth_year.h"

#include <charconv>
#include <ctime>

namespace korvi {

namespace {

// A whole decimal number, nothing before or after it.
std::optional<long> WholeNumber(const std::string& text) {
    long value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    // Stopping before the end rejects "1990x", and a number too large for long comes back as an
    // error.
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

} // namespace

std::optional<int> BirthYearFrom(const std::string& value, int thisYear) {
    const std::optional<long> number = WholeNumber(value);
    if (!number) return std::nullopt;
    if (*number >= kEarliestBirthYear && *number <= thisYear) return static_cast<int>(*number);
    // With thisYear 2024, "34" gives 1990. Numbers from 131 to 1899 fit neither range.
    if (*number >= 0 && *number <= kOldestAge) return thisYear - static_cast<int>(*number);
    return std::nullopt;
}

std::optional<int> SendableBirthYear(const std::wstring& text, int thisYear) {
    std::string narrow;
    for (wchar_t c : text) {
        // Tested before the cast, which could otherwise turn a wide character into a digit.
        if (c < L'0' || c > L'9') return std::nullopt; // no sign, no space, no other digits
        narrow += static_cast<char>(c);
    }
    const std::optional<long> year = WholeNumber(narrow);
    if (!year || *year < kEarliestBirthYear || *year > thisYear) return std::nullopt;
    return static_cast<int>(*year);
}

int ThisYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

} // namespace korvi
