// The login reply parser over any text: never throws, and on a reply it
// cannot read it leaves the record as it was.
#include "cloud/server_api.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    korvi::LoginInfo info;
    info.authToken = "kept";
    if (!korvi::ParseLoginReply(text, info)) FUZZ_CHECK(info.authToken == "kept");
    return 0;
}
