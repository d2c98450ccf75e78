// korvi-cli's commands as the user sees them: their arguments, a line for the
// overview and a paragraph for `korvi-cli COMMAND --help`. The manual page
// (resources/linux/korvi-cli.1) says the same; a test holds the two together.
#pragma once

#include "cli/cli_texts.h"

#include <string>
#include <vector>

namespace korvi {

struct CommandHelp {
    const char* name;
    int args;             // positional arguments; -1: the command reads its own options
    const char* synopsis; // the command with its arguments
    CliTextId summary;    // one line for the overview
    CliTextId details;    // what `korvi-cli COMMAND --help` adds
};

const std::vector<CommandHelp>& CliCommands();
// The command of that name, nullptr for none.
const CommandHelp* FindCliCommand(const std::string& name);

// The overview: usage, options, every command's summary, the exit statuses.
std::string CliOverview();
// Whether the command prints events, and so takes --json.
bool HasJsonEvents(const std::string& command);
// One command's usage line and details.
std::string CliCommandHelp(const CommandHelp& command);

} // namespace korvi
