// Tells when a program or thread under test has begun to wait for a lock
// file the test holds: a waiter keeps a descriptor of its own open on the
// file while it waits, so one more open of the file is the sign.
#pragma once

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lock_waiter_detail {

// The entries of a folder of /proc; none when it is gone or not ours to read.
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

} // namespace lock_waiter_detail

// How many descriptors of the processes this user may look into are open
// on path.
inline int OpenDescriptorsOn(const std::string& path) {
    using lock_waiter_detail::Entries;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return 0;
    const std::string target = resolved;
    int count = 0;
    for (const std::string& pid : Entries("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string fds = "/proc/" + pid + "/fd/";
        for (const std::string& fd : Entries(fds)) {
            char link[PATH_MAX];
            const ssize_t n = ::readlink((fds + fd).c_str(), link, sizeof link);
            if (n > 0 && target.compare(0, std::string::npos, link, static_cast<size_t>(n)) == 0)
                ++count;
        }
    }
    return count;
}

// Waits (at most 20 s) until count descriptors are open on path; false when
// they never were.
inline bool WaitForOpens(const std::string& path, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (OpenDescriptorsOn(path) < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
