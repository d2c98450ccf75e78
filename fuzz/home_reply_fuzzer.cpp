// The home reply parser over any text, the reply the home summary, the
// profile and the ROM information all come in, the ROM items read from it
// (a usable version is a plain number, never negative) and the summary the
// history keeps of it: a real day and time, figures that are numbers, and
// CSV that is valid UTF-8 whatever the texts hold.
#include "cloud/rom_package.h"
#include "cloud/server_api.h"
#include "fuzz/fuzz_support.h"
#include "platform/unicode.h"
#include "sync/data_archive.h"
#include "sync/history_table.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    korvi::HomeReply reply;
    const bool ok = korvi::ParseHomeReply(text, reply);
    FUZZ_CHECK(ok == reply.success);
    if (!ok) FUZZ_CHECK(reply.items.empty());
    const korvi::RomInfo rom = korvi::ReadRomInfo(reply);
    FUZZ_CHECK(rom.latestVersion >= -1);
    if (rom.Usable()) FUZZ_CHECK(!rom.romUrl.empty() && rom.latestVersion >= 0);

    korvi::DaySummary summary;
    if (korvi::SummaryOfReply(reply, summary)) {
        FUZZ_CHECK(korvi::IsArchiveDate(summary.day) && summary.time.size() == 8);
        for (const korvi::SummaryRow& row : summary.rows)
            if (row.number) FUZZ_CHECK(std::isfinite(*row.number) && *row.number >= 0);
        const std::string csv = korvi::HistoryCsv({summary});
        FUZZ_CHECK(korvi::WideToUtf8(korvi::Utf8ToWide(csv)) == csv);
    }
    for (int type = 1; type <= korvi::kSummaryRows; ++type)
        if (const auto number = korvi::ReadSummaryNumber(type, text, text))
            FUZZ_CHECK(std::isfinite(*number) && *number >= 0);
    return 0;
}
