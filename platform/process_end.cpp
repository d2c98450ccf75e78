#include "platform/process_end.h"

#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvi {

namespace {

// A process being waited for; without a pidfd it is gone.
struct Waited {
    int pid;
    std::unique_ptr<UniqueFd> fd;
};

int OpenPidFd(int pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits until every process has ended or the time is up; the ended ones
// leave the list.
void WaitForEnd(std::vector<Waited>& waited, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!waited.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        std::vector<pollfd> fds;
        for (const Waited& w : waited)
            fds.push_back({w.fd->Get(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) return;
        for (size_t i = fds.size(); i-- > 0;)
            if (fds[i].revents != 0) waited.erase(waited.begin() + static_cast<long>(i));
    }
}

} // namespace

ProcessesEnded EndProcesses(const std::vector<int>& pids, std::chrono::milliseconds politeWait,
                            std::chrono::milliseconds killWait) {
    ProcessesEnded result;
    std::vector<Waited> waited;
    for (int pid : pids) {
        const int fd = OpenPidFd(pid);
        // Gone already (ESRCH), or a kernel without pidfds: it is not waited for.
        if (fd < 0) {
            if (errno != ESRCH) ::kill(pid, SIGKILL);
            continue;
        }
        waited.push_back({pid, std::make_unique<UniqueFd>(fd)});
        ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
    }
    const size_t asked = waited.size();
    WaitForEnd(waited, politeWait);
    result.asked = static_cast<int>(asked - waited.size());
    const size_t stubborn = waited.size();
    for (const Waited& w : waited)
        ::syscall(SYS_pidfd_send_signal, w.fd->Get(), SIGKILL, nullptr, 0);
    WaitForEnd(waited, killWait);
    result.killed = static_cast<int>(stubborn - waited.size());
    result.left = static_cast<int>(waited.size());
    return result;
}

} // namespace korvi
