// Waiting for a dock port that a killed program held to be free again.
#pragma once

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// Waits (at most 20 s) until this program may open and lock the port, as
// korvi does. A killed program lets go of it with its last descriptor; the
// ring simulator notices that a moment later and ends the exclusive mode
// the program left on its terminal, as a real port ends it at once. True
// when the port opened.
inline bool WaitUntilPortOpens(const std::string& port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const int error = errno;
        if (fd >= 0) ::close(fd);
        if (locked) return true;
        if (error != EBUSY && error != EWOULDBLOCK) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}
