#include "cli/progress_line.h"

#include "cli/cli_texts.h"

#include <algorithm>
#include <cstdio>

namespace korvi {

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

// Columns a UTF-8 text takes on a terminal: a Chinese character (three
// bytes and more) takes two.
size_t Columns(const std::string& text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue; // inside a character
        columns += c >= 0xE0 ? 2 : 1;
    }
    return columns;
}

} // namespace

std::string FormatProgressLine(const std::string& what, int64_t done, int64_t total,
                               double seconds) {
    if (total <= 0) total = 1;
    if (done > total) done = total;
    if (done < 0) done = 0;
    const int percent = static_cast<int>(done * 100 / total);
    std::string bar(static_cast<size_t>(percent / 5), '#');
    bar.resize(20, '.');
    std::string rate = "-- B/s", left = "--:--";
    if (seconds >= 0.05 && done > 0) {
        const double perSecond = static_cast<double>(done) / seconds;
        rate = FormatBytes(static_cast<int64_t>(perSecond)) + "/s";
        const long remaining =
            static_cast<long>(static_cast<double>(total - done) / perSecond + 0.5);
        char text[32];
        std::snprintf(text, sizeof text, "%ld:%02ld", remaining / 60, remaining % 60);
        left = text;
    }
    std::string word = WhatWord(what);
    word.append(8 - std::min<size_t>(8, Columns(word)), ' ');
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " [%s] %3d%%  %s / %s  %s  ", bar.c_str(), percent,
                  FormatBytes(done).c_str(), FormatBytes(total).c_str(), rate.c_str());
    return word + numbers + FormatCliText(CliTextId::TimeLeft, {left});
}

} // namespace korvi
