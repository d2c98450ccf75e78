/*
 * Derives two lock files from one data folder and takes them through FileLock, so holding one does
 * not keep the other from being taken. The suffixes are appended to the folder text as it stands:
 * "/a/b/" gives "/a/b/.lock" and "/a/b/.ring.lock".
 */
#include "shell/data_lock.h"

#include "shell/paths.h"

namespace korvi {

std::string DataLockPath(const std::string& folder) {
    return (folder.empty() ? DataPath() : folder) + ".lock";
}

FileLock::Result LockDataFolder(FileLock& lock, const std::string& folder,
                                const std::function<void()>& waiting,
                                const std::atomic<bool>* cancel, int waitMs) {
    const std::string base = folder.empty() ? DataPath() : folder;
    // Comes before the lock, whose file path is built on this base.
    EnsureFolder(base);
    return lock.Lock(DataLockPath(base), waitMs, waiting, cancel);
}

FileLock::Result LockRingSteps(FileLock& lock, const std::string& folder,
                               const std::function<void()>& waiting,
                               const std::atomic<bool>* cancel, int waitMs) {
    const std::string base = folder.empty() ? DataPath() : folder;
    EnsureFolder(base);
    return lock.Lock(base + ".ring.lock", waitMs, waiting, cancel);
}

} // namespace korvi
