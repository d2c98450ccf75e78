// Where an address leads, as libcurl reads it: whether two addresses share
// scheme, host and port, and whether the service's ROM package address may
// be fetched at all.
#pragma once

#include <string>

namespace korvi {

// Whether address (absolute, or relative to base) has base's scheme, host
// and port. The case of scheme and host does not count; a port left out is
// the scheme's own. False when either cannot be read.
bool SameOrigin(const std::string& base, const std::string& address);

// Whether the ROM package address the service named may be fetched: over
// https from anywhere, otherwise only from the service's own origin (that of
// serverBaseUrl). The image is code that runs on the user's ring, so a plain
// address elsewhere is never trusted. When refused, why says why (for the
// log; it does not repeat the address).
bool RomAddressAllowed(const std::string& romUrl, const std::string& serverBaseUrl,
                       std::string* why);

} // namespace korvi
