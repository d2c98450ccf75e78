#include "cloud/service_wait.h"

#include <cerrno>
#include <cstdlib>

namespace korvi {

long ServiceWaitMs() {
    static const long wait = [] {
        const char* text = std::getenv("KORVI_SERVICE_WAIT_MS");
        if (!text || !*text) return kServiceWaitMs;
        char* end = nullptr;
        errno = 0;
        const long ms = std::strtol(text, &end, 10);
        // Only a shorter wait is taken: nothing makes the program wait longer.
        if (errno || *end || ms <= 0 || ms > kServiceWaitMs) return kServiceWaitMs;
        return ms;
    }();
    return wait;
}

} // namespace korvi
