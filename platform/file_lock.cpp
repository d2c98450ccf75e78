#include "platform/file_lock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace korvi {

namespace {

constexpr auto kRetry = std::chrono::milliseconds(50);

// The lock file, made when missing. A folder that cannot be written still
// lets an existing file be locked: flock needs no write access.
int OpenLockFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        const int refused = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) errno = refused; // a missing file that cannot be made: why not
    }
    return fd;
}

} // namespace

FileLock::Result FileLock::Lock(const std::string& path, int waitMs,
                                const std::function<void()>& waiting,
                                const std::atomic<bool>* cancel) {
    Unlock();
    error_ = 0;
    const int fd = OpenLockFile(path);
    if (fd < 0) {
        error_ = errno;
        return Result::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool told = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return Result::Locked;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = errno;
            ::close(fd);
            return Result::Failed;
        }
        if (!told && waiting) waiting();
        told = true;
        if (cancel && *cancel) {
            ::close(fd);
            return Result::Cancelled;
        }
        // The time is checked after a try, so waitMs 0 still makes one attempt, and a wait of 120
        // ms tries at about 0, 50, 100 and 150.
        if (waitMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return Result::TimedOut;
        }
        std::this_thread::sleep_for(kRetry);
    }
}

void FileLock::Unlock() {
    if (fd_ < 0) return;
    ::close(fd_); // lets the lock go
    fd_ = -1;
}

} // namespace korvi
