// The commands of korvi-cli. Each returns the process exit code: 0 success,
// 1 failure, 3 a dock port this user may not open (usage errors are the
// caller's, 2).
#pragma once

#include <string>
#include <vector>

namespace korvi {

class CliPrinter;

struct CliContext {
    std::string port;              // device path of the dock, for the whole command
    CliPrinter* printer = nullptr; // prints every event of the command
    bool verbose = false;          // -v: watch prints the health figures of the home summary
    int dockWaitMs = 20000;        // --dock-wait: for a dock another program holds
};

int RunDockCommand(const std::string& command, const std::vector<std::string>& args,
                   const CliContext& context);

// flash's own options.
struct FlashOptions {
    std::string imagePath;
    bool allowDowngrade = false; // --allow-downgrade: an image older than the ring's firmware
};
// False when args are not flash's ([--allow-downgrade] IMAGE).
bool ParseFlashArgs(const std::vector<std::string>& args, FlashOptions& options);
int RunUpload(const CliContext& context);
int RunSync(const CliContext& context);

// label's own options; empty: the setting of setting.ini.
struct LabelOptions {
    std::string recordPath; // --export
    std::string printer;    // --printer
};
// False when args are not label's ([--export FILE] [--printer DEVICE|QUEUE]).
bool ParseLabelArgs(const std::vector<std::string>& args, LabelOptions& options);
// Prints the next serial-number label for the ring on context.port.
int RunLabel(const LabelOptions& options, const CliContext& context);

// watch's own options.
struct WatchOptions {
    long retrySeconds = 300; // --retry: between tries of an upload the service did not take
};
// False when args are not watch's ([--retry SECONDS]).
bool ParseWatchArgs(const std::vector<std::string>& args, WatchOptions& options);
// Syncs at every plug-in of the dock until SIGTERM or SIGINT (then exit 0);
// portGiven: context.port is --port's path, watched instead of discovery.
int RunWatch(const WatchOptions& options, const CliContext& context, bool portGiven);

// Checks what stands between the user and a working dock and service;
// context.port, when --port named one, is the dock to check.
int RunDoctor(const CliContext& context);

} // namespace korvi
