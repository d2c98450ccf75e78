// The terminal's progress bar: its bytes, rate and time left as people read them.
#include "cli/progress_line.h"
#include "shell/language.h"

#include <gtest/gtest.h>

using korvi::Language;

TEST(ProgressLine, BytesRateAndTimeLeft) {
    const struct {
        Language language;
        const char* what;
        int64_t done, total;
        double seconds;
        const char* line;
    } cases[] = {
        {Language::English, "download", 0, 3000, 0.0,
         "download [....................]   0%  0 B / 2.9 KiB  -- B/s  --:-- left"},
        {Language::English, "download", 1500, 3000, 1.0,
         "download [##########..........]  50%  1.5 KiB / 2.9 KiB  1.5 KiB/s  0:01 left"},
        {Language::English, "upload", 3 << 20, 4 << 20, 3.0,
         "upload   [###############.....]  75%  3.0 MiB / 4.0 MiB  1.0 MiB/s  0:01 left"},
        {Language::English, "flash", 64, 64 * 6000, 0.01,
         "flash    [....................]   0%  64 B / 375.0 KiB  -- B/s  --:-- left"},
        {Language::English, "flash", 64 * 3000, 64 * 6000, 150.0,
         "flash    [##########..........]  50%  187.5 KiB / 375.0 KiB  1.2 KiB/s  2:30 left"},
        {Language::English, "download", 3000, 3000, 2.0,
         "download [####################] 100%  2.9 KiB / 2.9 KiB  1.5 KiB/s  0:00 left"},
        // Counts past the end or before the start stay on the bar.
        {Language::English, "download", 4000, 3000, 2.0,
         "download [####################] 100%  2.9 KiB / 2.9 KiB  1.5 KiB/s  0:00 left"},
        // In Chinese the word is padded by the columns it takes, two a character.
        {Language::Chinese, "download", 1500, 3000, 1.0,
         "下载     [##########..........]  50%  1.5 KiB / 2.9 KiB  1.5 KiB/s  剩余 0:01"},
        {Language::Chinese, "upload", 0, 3000, 0.0,
         "上传     [....................]   0%  0 B / 2.9 KiB  -- B/s  剩余 --:--"},
        {Language::Chinese, "flash", 64 * 3000, 64 * 6000, 150.0,
         "刷机     [##########..........]  50%  187.5 KiB / 375.0 KiB  1.2 KiB/s  剩余 2:30"},
    };
    for (const auto& c : cases) {
        korvi::SetProgramLanguage(c.language);
        EXPECT_EQ(korvi::FormatProgressLine(c.what, c.done, c.total, c.seconds), c.line)
            << c.what << " " << c.done;
    }
}

TEST(ProgressLine, ByteUnits) {
    EXPECT_EQ(korvi::FormatBytes(0), "0 B");
    EXPECT_EQ(korvi::FormatBytes(1023), "1023 B");
    EXPECT_EQ(korvi::FormatBytes(1024), "1.0 KiB");
    EXPECT_EQ(korvi::FormatBytes(1024 * 1024 - 1), "1024.0 KiB");
    EXPECT_EQ(korvi::FormatBytes(5 * 1024 * 1024 + 512 * 1024), "5.5 MiB");
}

// On a narrow terminal the line keeps to one row: the time left goes first,
// then the rate, then the bytes, then the bar narrows.
TEST(ProgressLine, FitsTheTerminal) {
    korvi::SetProgramLanguage(Language::Chinese);
    const struct {
        int columns;
        const char* line;
    } cases[] = {
        {120, "下载     [##########..........]  50%  1.5 KiB / 2.9 KiB  1.5 KiB/s  剩余 0:01"},
        {70, "下载     [##########..........]  50%  1.5 KiB / 2.9 KiB  1.5 KiB/s"},
        {60, "下载     [##########..........]  50%  1.5 KiB / 2.9 KiB"},
        {40, "下载     [##########..........]  50%"},
        {20, "下载     [#..]  50%"},
        {8, "50%"},
    };
    for (const auto& c : cases) {
        const std::string line = korvi::FormatProgressLine("download", 1500, 3000, 1.0, c.columns);
        EXPECT_EQ(line, c.line) << c.columns;
        EXPECT_LT(korvi::TerminalColumns(line), static_cast<size_t>(c.columns)) << c.columns;
    }
}
