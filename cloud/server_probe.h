// One request to the service, to tell whether it can be reached and works:
// an answer of a server error (5xx) is a service that is there but failing.
// No sign-in goes with it.
#pragma once

#include <string>

namespace korvi {

enum class ServerFault {
    None,       // the service answered
    BadAddress, // the configured address is no http(s) URL
    Name,       // the host name did not resolve
    Connect,    // no connection (refused, unreachable, proxy)
    Tls,        // the secure connection failed (certificate, handshake)
    NoAnswer,   // connected, but no answer in time
    Failing,    // it answered with a server error (HTTP 5xx)
    Other,
};

struct ServerProbeResult {
    ServerFault fault = ServerFault::Other;
    int status = 0;     // the HTTP status of the answer
    std::string url;    // what was asked
    std::string reason; // libcurl's text of the failure
};

// GETs the firmware-information address of the service at base (it needs no
// sign-in), waiting at most timeoutMs in all.
ServerProbeResult ProbeServer(const std::string& base, long timeoutMs);

} // namespace korvi
