#include "cli/progress_line.h"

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
    char line[160];
    std::snprintf(line, sizeof line, "%-8s [%s] %3d%%  %s / %s  %s  %s left", what.c_str(),
                  bar.c_str(), percent, FormatBytes(done).c_str(), FormatBytes(total).c_str(),
                  rate.c_str(), left.c_str());
    return line;
}

} // namespace korvi
