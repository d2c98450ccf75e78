// korvi-cli archive and export: the local archive of confirmed data files,
// listed or written to one zip. They need neither dock nor service.
#pragma once

#include <string>
#include <vector>

namespace korvi {

// "archive" or "export" with the arguments after the command; the exit code
// (2 for arguments that are not the command's).
int RunArchiveCommand(const std::string& command, const std::vector<std::string>& args);

} // namespace korvi
