// The commands of korvi-cli. Each returns the process exit code: 0 success,
// 1 failure (usage errors are the caller's, 2).
#pragma once

#include <string>
#include <vector>

namespace korvi {

struct CliContext {
    std::string port; // device path of the dock, for the whole command
};

// Prints "result: <code> <text>" and gives the exit code.
int FinishWithResult(int code, bool noDataIsSuccess = false);

int RunDockCommand(const std::string& command, const std::vector<std::string>& args,
                   const CliContext& context);
int RunUpload();
int RunSync(const CliContext& context);

} // namespace korvi
