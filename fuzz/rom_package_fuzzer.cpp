// The firmware package unpacking over any file: either one image no larger
// than a whole firmware image, directly inside the folder, or a failure that
// leaves the folder empty; nothing is ever written outside it.
#include "cloud/rom_package.h"
#include "dock/rom_image.h"
#include "fuzz/fuzz_support.h"

#include <filesystem>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    TempDir folder;
    FUZZ_CHECK(!folder.Path().empty());
    const std::string package = folder / "package.zip";
    FUZZ_CHECK(WriteBytes(package, data, size));
    const std::string unpackInto = folder / "rom";

    const korvi::UnpackResult result =
        korvi::UnpackRomPackage(package, unpackInto, korvi::kRomImageSize);
    FUZZ_CHECK(result.Ok() == (result.failure == korvi::UnpackFailure::None));
    std::error_code ec;
    size_t inside = 0;
    for (fs::directory_iterator it(unpackInto, ec), end; !ec && it != end; it.increment(ec)) {
        ++inside;
        FUZZ_CHECK(result.Ok() && it->path().string() == result.imagePath);
        FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(it->path())));
        FUZZ_CHECK(fs::file_size(it->path()) <= korvi::kRomImageSize);
    }
    FUZZ_CHECK(inside == (result.Ok() ? 1u : 0u));
    // Only the package and the unpack folder in the run's folder.
    size_t top = 0;
    for (fs::directory_iterator it(folder.Path(), ec), end; !ec && it != end; it.increment(ec))
        ++top;
    FUZZ_CHECK(top <= 2);
    FUZZ_CHECK(korvi::RemoveTempFolder(unpackInto));
    return 0;
}
