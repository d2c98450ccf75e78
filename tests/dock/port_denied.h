// Closes the dock's port to this program, as a port of a stock desktop
// (root:dialout 0660) is closed to its user.
#pragma once

#include <optional>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

// The file's mode for one scope, then the old one again.
class ScopedPortMode {
public:
    ScopedPortMode(std::string path, mode_t mode) : path_(std::move(path)) {
        struct stat info {};
        if (::stat(path_.c_str(), &info) == 0 && ::chmod(path_.c_str(), mode) == 0)
            old_ = info.st_mode & 07777;
    }
    ~ScopedPortMode() {
        if (old_) ::chmod(path_.c_str(), *old_);
    }
    ScopedPortMode(const ScopedPortMode&) = delete;
    ScopedPortMode& operator=(const ScopedPortMode&) = delete;
    bool Changed() const { return old_.has_value(); }

private:
    std::string path_;
    std::optional<mode_t> old_;
};

// While it lives, the port cannot be opened by the thread that made it. Root
// may open anything, so as root that thread's file access is checked as
// user nobody (the file-system ids are the thread's own; other threads and
// programs started meanwhile keep root's). Otherwise the port's mode is 000.
class PortDenied {
public:
    static constexpr unsigned kNobody = 65534;

    explicit PortDenied(const std::string& port) {
        if (::geteuid() == 0) {
            ::setfsgid(kNobody);
            ::setfsuid(kNobody);
            // Each call gives the id before it: nobody's, if the first one took.
            asNobody_ = ::setfsuid(kNobody) == static_cast<int>(kNobody);
        } else {
            mode_.emplace(port, 0);
        }
    }
    ~PortDenied() {
        if (asNobody_) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    PortDenied(const PortDenied&) = delete;
    PortDenied& operator=(const PortDenied&) = delete;

    // The port is closed as promised.
    bool Active() const { return asNobody_ || (mode_ && mode_->Changed()); }

private:
    bool asNobody_ = false;
    std::optional<ScopedPortMode> mode_;
};
