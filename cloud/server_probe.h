// One request to the service, to tell whether it can be reached and works:
// an answer of a server error (5xx) is a service that is there but failing,
// one that sends the request to another host is one korvi cannot use. No
// sign-in goes with it.
#pragma once

#include "cloud/net_failure.h"

#include <string>

namespace korvi {

struct ServerProbeResult {
    // Whether the service is there and answers: any answer of its own, even
    // a cut or oversized one, but no server error and no redirect elsewhere.
    bool answered = false;
    NetOutcome outcome; // what the request came to, named as everywhere else
    std::string url;    // what was asked
};

// GETs the firmware-information address of the service at base (it needs no
// sign-in), waiting at most timeoutMs in all.
ServerProbeResult ProbeServer(const std::string& base, long timeoutMs);

} // namespace korvi
