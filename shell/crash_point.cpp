/*
 * Reads the environment once, on the first call, and raises SIGKILL, which no handler can catch.
 */
#include "shell/crash_point.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace korvi {

void CrashPoint(const char* name) {
    static const char* const wanted = std::getenv("KORVI_CRASH_AT");
    if (wanted && std::strcmp(wanted, name) == 0) std::raise(SIGKILL);
}

} // namespace korvi
