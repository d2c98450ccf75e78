// A small tmpfs over a folder of the test, which a normal user may mount: a
// helper (unshare) makes a user and mount namespace of its own, mounts it
// there and stays; this process reaches the folder as the helper sees it
// through the helper's root, /proc/PID/root. Nothing is mounted where any
// other program looks.
#pragma once

#include "tools/common/process.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <string>

class PrivateTmpfs {
public:
    // Mounts a tmpfs with options ("size=16k,mode=0700") over folder, an
    // existing folder.
    PrivateTmpfs(const std::string& folder, const std::string& options) : folder_(folder) {
        // The helper and its sleep end with this process, even when it
        // crashes; a sleep of theirs left behind would keep CTest waiting
        // for the test's output.
        static const char kScript[] =
            "mount -t tmpfs -o \"$2\" korvi-test \"$1\" || exit 1\n"
            "setpriv --pdeathsig KILL sleep 2147483647 & sleeper=$!\n"
            "trap 'mount -t tmpfs -o remount,ro korvi-test \"$1\" && echo ro || echo failed' USR1\n"
            "trap 'kill $sleeper; exit 0' TERM\n"
            "echo \"mounted $$\"\n"
            "while kill -0 $sleeper 2>/dev/null; do wait $sleeper; done\n";
        helper_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/setpriv", "--pdeathsig", "TERM", "/usr/bin/unshare", "--user",
            "--map-root-user", "--mount", "--propagation", "private", "/bin/sh", "-c", kScript,
            "private-tmpfs", folder, options});
        const std::string first = helper_->FirstLine();
        if (first.rfind("mounted ", 0) == 0) pid_ = std::stoi(first.substr(8));
    }

    // False where user namespaces are not permitted (a hardened kernel, a
    // container without them).
    bool Mounted() const { return pid_ > 0; }

    // The path by which this process reaches path (under the folder) as
    // the mount namespace sees it.
    std::string Seen(const std::string& path) const {
        return "/proc/" + std::to_string(pid_) + "/root" + path;
    }
    std::string Folder() const { return Seen(folder_); }

    // Makes the tmpfs read-only, as a file system remounted after errors.
    bool RemountReadOnly() {
        if (pid_ <= 0 || ::kill(pid_, SIGUSR1) != 0) return false;
        return helper_->NextLine(std::chrono::seconds(20)) == "ro";
    }

private:
    std::string folder_;
    std::unique_ptr<ChildProcess> helper_; // its end unmounts the tmpfs
    int pid_ = -1;
};
