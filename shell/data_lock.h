// One writer at a time in the data folder. The window, korvi-cli and
// korvi-cli watch share it; every step that changes what it holds of the
// ring's data (a file put in place with its journal row, a batch recorded
// or answered, the archive copies and the deletes; korvi-cli's archive,
// export and label) holds this lock, only while it changes the folder:
// never across the ring's transfer or a request to the service. The ring
// steps of a sync have a lock of their own, so that two programs never
// talk to the ring of one data folder at once.
#pragma once

#include "platform/file_lock.h"

#include <atomic>
#include <functional>
#include <string>

namespace korvi {

// How long a run waits for another program's run before it gives up.
inline constexpr int kDataLockWaitMs = 10 * 60 * 1000;

// The lock file of the data folder (DataPath() when folder is empty).
std::string DataLockPath(const std::string& folder = {});

// Takes the data folder's lock into lock. While another program holds it,
// waiting is called once (to say so) and the wait goes on for at most
// waitMs, or until cancel is set.
FileLock::Result LockDataFolder(FileLock& lock, const std::string& folder,
                                const std::function<void()>& waiting = {},
                                const std::atomic<bool>* cancel = nullptr,
                                int waitMs = kDataLockWaitMs);

// The ring steps' lock of the data folder: held by a sync from its first
// request to the ring to its last, waited for like the data folder's.
FileLock::Result LockRingSteps(FileLock& lock, const std::string& folder,
                               const std::function<void()>& waiting = {},
                               const std::atomic<bool>* cancel = nullptr,
                               int waitMs = kDataLockWaitMs);

} // namespace korvi
