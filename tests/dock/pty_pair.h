// A pseudo-terminal whose master the test holds: the test plays the far end
// of the line (the ring, or whatever a dock may deliver).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
        // Without a slave open the master's reads fail: one is kept, as the
        // ring simulator does.
        if (!path_.empty()) slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PtyPair() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    const std::string& Path() const { return path_; }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads count bytes, however long they take to come (at most 20 s).
    std::string Take(size_t count) {
        std::string got(count, '\0');
        size_t have = 0;
        while (have < count) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 20000) <= 0) break;
            ssize_t n = ::read(master_, got.data() + have, count - have);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        got.resize(have);
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
