// One writer at a time in the data folder. The window, korvi-cli and
// korvi-cli watch share it; every run that changes what it holds of the
// ring's data (a sync from its ring steps through the upload, the archive
// copies and the deletes; korvi-cli's upload, download, archive, export and
// label) holds this lock, so two programs never run such steps alongside.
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

} // namespace korvi
