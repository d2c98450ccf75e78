// An advisory lock on a file (flock): one holder at a time among every open
// of the file, in this process or any other. It is let go when its object
// goes or its process ends, however that happens, so a crash never leaves it
// held.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace korvi {

class FileLock {
public:
    enum class Result {
        Locked,
        TimedOut,  // another held it for the whole wait
        Cancelled, // the cancel flag was set while waiting
        Failed,    // the lock file can be neither made nor opened (Error() tells why)
    };

    FileLock() = default;
    ~FileLock() { Unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock of the file at path, making the file (0600) when it is
    // missing. While another holds it, calls waiting once and tries again
    // every 50 ms until waitMs have passed (a negative wait has no bound) or
    // cancel is set. A lock already held by this object is let go first.
    Result Lock(const std::string& path, int waitMs, const std::function<void()>& waiting = {},
                const std::atomic<bool>* cancel = nullptr);
    bool Held() const { return fd_ >= 0; }
    // The errno of a Lock that Failed.
    int Error() const { return error_; }
    void Unlock();

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace korvi
