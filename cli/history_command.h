// korvi-cli history: the signed-in account's recorded home summaries, a line
// per day, as plain lines, CSV or JSON. Needs neither dock nor service.
#pragma once

#include <string>
#include <vector>

namespace korvi {

// history's own options.
struct HistoryOptions {
    std::string from;  // --from, YYYY-MM-DD; empty: no bound
    std::string to;    // --to
    bool csv = false;  // --csv
    bool json = false; // --json, before or after the command
};

// False when args are not history's ([--from DATE] [--to DATE] [--csv | --json]);
// badDate names the option whose date is no YYYY-MM-DD ("--from 2026-13-01").
bool ParseHistoryArgs(const std::vector<std::string>& args, HistoryOptions& options,
                      std::string& badDate);

// Prints the days; the exit code (2 for arguments that are not history's).
int RunHistoryCommand(const std::vector<std::string>& args, bool json);

} // namespace korvi
