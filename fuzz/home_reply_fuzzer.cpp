// The home reply parser over any text, the reply the home summary, the
// profile and the ROM information all come in, and the ROM items read from
// it: a usable version is a plain number, never negative.
#include "cloud/rom_package.h"
#include "cloud/server_api.h"
#include "fuzz/fuzz_support.h"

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
    return 0;
}
