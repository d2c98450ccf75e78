#include "cloud/url_origin.h"

#include <curl/curl.h>
#include <memory>
#include <strings.h>

namespace korvi {

namespace {

using Url = std::unique_ptr<CURLU, void (*)(CURLU*)>;

Url NewUrl() {
    return Url(curl_url(), curl_url_cleanup);
}

// One part of a parsed address, empty when it has none.
std::string Part(const Url& url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
    std::string value = text ? text : "";
    curl_free(text);
    return value;
}

} // namespace

bool SameOrigin(const std::string& base, const std::string& address) {
    Url from = NewUrl();
    Url to = NewUrl();
    // The address is read on top of base, so a relative one resolves against it.
    if (!from || !to || curl_url_set(from.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(to.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(to.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return false;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        const std::string a = Part(from, part);
        const std::string b = Part(to, part);
        if (a.empty() || strcasecmp(a.c_str(), b.c_str()) != 0) return false;
    }
    return true;
}

bool RomAddressAllowed(const std::string& romUrl, const std::string& serverBaseUrl,
                       std::string* why) {
    Url rom = NewUrl();
    // Read alone: the download takes the address as it is, never relative.
    if (!rom || curl_url_set(rom.get(), CURLUPART_URL, romUrl.c_str(), 0) != CURLUE_OK ||
        Part(rom, CURLUPART_HOST).empty()) {
        if (why) *why = "not an address";
        return false;
    }
    if (strcasecmp(Part(rom, CURLUPART_SCHEME).c_str(), "https") == 0) return true;
    if (SameOrigin(serverBaseUrl, romUrl)) return true;
    if (why) *why = "not https and not the service's origin";
    return false;
}

} // namespace korvi
