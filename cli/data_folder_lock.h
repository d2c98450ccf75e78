// korvi-cli's commands that change the data folder hold its lock (the
// window and watch share the folder): while another program holds it, the
// command says so once and waits.
#pragma once

#include "cli/failure_lines.h"
#include "platform/file_lock.h"

#include <functional>
#include <optional>
#include <string>

namespace korvi {

// Takes the lock into lock; say gets the waiting line. The failure when it
// could not be had.
std::optional<Failure> LockDataFolderForCommand(FileLock& lock,
                                                const std::function<void(const std::string&)>& say);

} // namespace korvi
