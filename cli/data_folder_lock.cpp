/*
 * Takes the data folder's lock for a command, sending the waiting line to say and turning a lock
 * that was not had into a failure.
 */
#include "cli/data_folder_lock.h"

#include "cli/cli_texts.h"
#include "shell/data_lock.h"

#include <cstring>

namespace korvi {

std::optional<Failure>
LockDataFolderForCommand(FileLock& lock, const std::function<void(const std::string&)>& say) {
    const FileLock::Result result =
        LockDataFolder(lock, {}, [&say] { say(CliText(CliTextId::WaitingForOtherSync)); });
    if (result == FileLock::Result::Locked) return std::nullopt;
    return DataFolderFailure(result == FileLock::Result::TimedOut, std::strerror(lock.Error()));
}

} // namespace korvi
