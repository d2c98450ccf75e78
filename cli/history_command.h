// korvi-cli history: the signed-in account's recorded home summaries, a line
// per day, as plain lines, CSV or JSON. Needs neither dock nor service.
#pragma once

#include <string>
#include <vector>

namespace korvi {

// history with the arguments after the command ([--from DATE] [--to DATE]
// [--csv | --json]); json: --json came before the command. The exit code (2
// for arguments that are not history's).
int RunHistoryCommand(const std::vector<std::string>& args, bool json);

} // namespace korvi
