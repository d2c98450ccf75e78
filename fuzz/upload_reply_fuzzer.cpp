// The upload reply parser over any text: an invalid token is only reported
// for a reply that says it failed.
#include "cloud/server_api.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names{"stale"};
    bool tokenInvalid = true;
    const bool ok = korvi::ParseUploadReply(text, names, tokenInvalid);
    if (ok) FUZZ_CHECK(!tokenInvalid);
    if (!ok) FUZZ_CHECK(names.empty());
    return 0;
}
