/*
 * Builds the one-line progress display as a string and leaves the writing to the caller.
 * FormatProgressLine clamps the counts, works out percent, rate and time left, then tries ever
 * shorter layouts until one fits the terminal, measuring each with TerminalColumns.
 */
#include "cli/progress_line.h"

#include "cli/cli_texts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace korvi {

// Units step at powers of 1024: 1023 gives "1023 B", 1536 gives "1.5 KiB".
std::string FormatBytes(int64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

namespace {

// The word people read for what moves ("download", "upload", "flash").
std::string WhatWord(const std::string& what) {
    if (what == "download") return CliText(CliTextId::ProgressDownload);
    if (what == "upload") return CliText(CliTextId::ProgressUpload);
    if (what == "flash") return CliText(CliTextId::ProgressFlash);
    return what;
}

} // namespace

// An estimate from the first byte of each UTF-8 character: a two-byte letter counts as one column,
// a three-byte one as two. Bytes alone would overstate the width of translated texts.
size_t TerminalColumns(const std::string& text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue; // inside a character
        columns += c >= 0xE0 ? 2 : 1;     // three bytes and more: CJK, two columns
    }
    return columns;
}

std::string FormatProgressLine(const std::string& what, int64_t done, int64_t total, double seconds,
                               int columns) {
    // The total is made positive first, as the next lines clamp done against it. After that the
    // division is defined and the percent stays within 0 to 100.
    if (total <= 0) total = 1;
    if (done > total) done = total;
    if (done < 0) done = 0;
    const int percent = static_cast<int>(done * 100 / total);
    std::string rate = "-- B/s", left = "--:--";
    // Until some time has passed and something has moved there is no usable rate, and the dashes
    // stay. This also keeps zero out of both divisions.
    if (seconds >= 0.05 && done > 0) {
        const double perSecond = static_cast<double>(done) / seconds;
        rate = FormatBytes(static_cast<int64_t>(perSecond)) + "/s";
        // Rounded to the nearest second: 1 MiB of 4 MiB done in 10 seconds leaves 30, shown as
        // "0:30".
        const long remaining =
            static_cast<long>(static_cast<double>(total - done) / perSecond + 0.5);
        char text[32];
        std::snprintf(text, sizeof text, "%ld:%02ld", remaining / 60, remaining % 60);
        left = text;
    }
    std::string word = WhatWord(what);
    // Pads to eight columns so that the bars line up: a word of five columns gets three spaces.
    // The min keeps the unsigned subtraction from wrapping for longer words.
    word.append(8 - std::min<size_t>(8, TerminalColumns(word)), ' ');
    const std::string bytes = FormatBytes(done) + " / " + FormatBytes(total);
    const std::string timeLeft = FormatCliText(CliTextId::TimeLeft, {left});
    auto build = [&](int barWidth, bool withBytes, bool withRate, bool withLeft) {
        // At 45 percent a bar of 20 gets 9 '#' and is filled up with 11 dots.
        std::string bar(static_cast<size_t>(percent * barWidth / 100), '#');
        bar.resize(static_cast<size_t>(barWidth), '.');
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, " [%s] %3d%%", bar.c_str(), percent);
        std::string line = word + numbers;
        if (withBytes) line += "  " + bytes;
        if (withRate) line += "  " + rate;
        if (withLeft) line += "  " + timeLeft;
        return line;
    };
    std::string line = build(20, true, true, true);
    // The last column stays free: a terminal that wraps there would scroll.
    const size_t room = columns > 0 ? static_cast<size_t>(columns - 1) : SIZE_MAX;
    if (TerminalColumns(line) <= room) return line;
    // The time left is already gone in all three tries; the rate goes next, then the byte counts.
    for (const auto& [bytesShown, rateShown] :
         {std::pair{true, true}, std::pair{true, false}, std::pair{false, false}}) {
        line = build(20, bytesShown, rateShown, false);
        if (TerminalColumns(line) <= room) return line;
    }
    // Only the bar is left to give up, one column at a time, so the widest that fits is taken.
    for (int width = 19; width >= 1; --width) {
        line = build(width, false, false, false);
        if (TerminalColumns(line) <= room) return line;
    }
    // A terminal narrower than the word and the percent: the percent alone.
    char percentOnly[8];
    std::snprintf(percentOnly, sizeof percentOnly, "%d%%", percent);
    return percentOnly;
}

} // namespace korvi
