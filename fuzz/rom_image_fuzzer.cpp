// The ROM image loader over any file: an image it accepts holds every word
// its header announces, and every block the update would send lies inside
// the loaded bytes; a refused image leaves nothing behind to be flashed.
#include "dock/firmware_update.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * korvi::kRomImageSize) return 0;
    TempDir folder;
    FUZZ_CHECK(!folder.Path().empty());
    const std::string path = folder / "image.bin";
    FUZZ_CHECK(WriteBytes(path, data, size));

    korvi::FlashLink link("/nonexistent");
    if (link.LoadRomImage(path)) {
        FUZZ_CHECK(static_cast<size_t>(link.imageWords) * 4 <=
                   std::min(size, korvi::kRomImageSize));
        FUZZ_CHECK(static_cast<size_t>(link.imageWords / 16) * korvi::kBlockBytes <=
                   link.image.size());
    } else {
        FUZZ_CHECK(link.imageWords == 0 && link.romVersion == 0 && link.modeTag == 0);
    }
    link.ReadRomHeader(path);

    korvi::FirmwareUpdate update("/nonexistent");
    const bool loaded = update.Load(path);
    FUZZ_CHECK(loaded == (update.Stage() == korvi::FirmwareStage::Ready));
    FUZZ_CHECK(loaded == update.Result().imageError.empty());
    if (loaded) FUZZ_CHECK(update.Link().imageKind == 'B' && update.Link().imageWords >= 16);
    return 0;
}
