// How long a request to the service is waited for before it is given up as
// a time-out. Tests of that time-out shorten it with the environment
// variable KORVI_SERVICE_WAIT_MS (milliseconds, at most the usual wait).
#pragma once

namespace korvi {

inline constexpr long kServiceWaitMs = 180000;

// kServiceWaitMs, or KORVI_SERVICE_WAIT_MS when that is a shorter positive
// number; read once.
long ServiceWaitMs();

} // namespace korvi
