#include "cli/command_help.h"

namespace korvi {

namespace {

const char kUsageLine[] = "usage: korvi-cli [--port DEVICE] [--trace] COMMAND [ARGS]\n";

const char kOptions[] =
    "options:\n"
    "  --port DEVICE          the dock's serial device, e.g. /dev/ttyUSB0\n"
    "  --trace                every byte run sent and received, in hex, to stderr\n"
    "  --json                 one JSON object per line on stdout for every event\n"
    "                         (the commands with a result or a record; not label,\n"
    "                         doctor)\n"
    "  -v, --verbose          on a terminal, the log lines too\n"
    "  -h, --help             this overview; COMMAND --help tells about a command\n"
    "  --version              korvi-cli's version\n";

const char kTail[] =
    "On a terminal download, upload and flash draw a progress bar and the log lines\n"
    "show with -v only; in a pipe the lines are plain, without a bar.\n"
    "JSON events (--json), each with \"event\" its name:\n"
    "  stage     stage (its name), text; code: the result of a failed download\n"
    "  progress  what (download, upload or flash), done and total in bytes\n"
    "  log       text: a line of the log\n"
    "  dock      port (find)\n"
    "  info      name, version, ring, mode (info)\n"
    "  address   address (address)\n"
    "  file      path: the data file pulled (download)\n"
    "  home      title, value, unit: a cell of the home summary\n"
    "  tip       text: the home summary's tip\n"
    "  watch     state (waiting, dock, no-ring, syncing, synced, sync-failed,\n"
    "            retrying, uploaded, upload-failed, removed); port, error (watch)\n"
    "  result    exit: the exit status; code, text: the dock's result; error: what\n"
    "            went wrong and what to do; always the last\n"
    "The dock is the one named with --port, else setting.ini's \"Dock\", else the\n"
    "first USB dock (10c4:ea60) plugged in.\n"
    "A failure ends with a line on stderr: what went wrong and what to do.\n"
    "Exit status: 0 success, 1 failure, 2 usage error, 3 the dock's port exists but\n"
    "this user may not open it, or another program holds it (korvi-cli doctor tells\n"
    "what to do).\n";

} // namespace

const std::vector<CommandHelp>& CliCommands() {
    static const std::vector<CommandHelp> commands = {
        {"find", 0, "find", "print the dock's device path",
         "Prints the device path of the dock (setting.ini's \"Dock\", else the first\n"
         "USB dock udev knows), or \"no dock\" and exits 1.\n"},
        {"info", 0, "info", "the ring's name, firmware version, presence and mode",
         "Prints the ring's name, firmware version, whether a ring sits in the dock,\n"
         "and its mode: BBBB its application, AAAA its boot loader.\n"},
        {"address", 0, "address", "the ring's 12-digit device address",
         "Prints the ring's device address as 12 hex digits.\n"},
        {"set-time", 0, "set-time", "set the ring's clock to this computer's local time",
         "Sets the ring's clock to this computer's local time.\n"},
        {"set-alarms", 3, "set-alarms A1 A2 A3", "set the ring's three alarms",
         "Sets the ring's three alarms, each as hour.minute.30.flags: flags bit 0 is\n"
         "Monday ... bit 6 Sunday, bit 7 switches the alarm on (7.30.30.159: 7:30 on\n"
         "weekdays).\n"},
        {"download", 0, "download", "pull the ring's next data file",
         "Pulls the ring's next data file into the ring's folder of the data folder\n"
         "and prints \"file: PATH\". A ring with no data is not a failure.\n"},
        {"stop", 0, "stop", "stop a running transfer", "Tells the ring to stop a transfer.\n"},
        {"init-mode", 0, "init-mode", "put the ring into its initialisation mode",
         "Puts the ring into its initialisation mode.\n"},
        {"flash", 1, "flash IMAGE", "update the ring's firmware from a ROM image",
         "Writes the ROM image to the ring through its boot loader, checks it and\n"
         "restarts the ring. A ring an interrupted update left in its boot loader is\n"
         "repaired: the image is written again without the switch into flash mode.\n"},
        {"upload", 0, "upload", "send the pulled data files for analysis",
         "Zips the pulled data files and sends them to the service for analysis, then\n"
         "prints the home summary. Needs a session signed in with korvi.\n"},
        {"sync", 0, "sync", "set-time, set-alarms (from setting.ini), download, upload",
         "Sets the ring's clock and the alarms of setting.ini, pulls the ring's data\n"
         "files until it is empty, uploads them for analysis and prints the home\n"
         "summary. Needs a session signed in with korvi.\n"},
        {"watch", -1, "watch [--retry SECONDS]", "sync at every plug-in of the dock, until stopped",
         "Waits for the dock (udev, or the path of --port or setting.ini's \"Dock\"),\n"
         "runs sync when it comes with a ring in it (\"no ring in the dock\" until\n"
         "then), waits for it to go, and syncs again at every plug-in, a line per\n"
         "event: \"waiting for the dock\", \"dock at PORT\", \"syncing\", \"synced\" or\n"
         "\"sync failed: ...\", \"dock removed\". When the\n"
         "service does not take the upload, the data files stay and the upload alone is\n"
         "tried again every SECONDS (default 300). Runs until SIGTERM or SIGINT, which\n"
         "end it between two frames of the ring, with exit status 0.\n"},
        {"label", -1, "label [--export FILE] [--printer DEVICE|QUEUE]",
         "print the next serial-number label for the docked ring",
         "Prints the next serial-number label for the docked ring on a Zebra label\n"
         "printer (EPL2) and appends \"serial,address\" to FILE (else setting.ini's\n"
         "\"Mac\"). The printer is a device path or a raw CUPS queue (else setting.ini's\n"
         "\"Device\", else /dev/usb/lp0). Prints the serial on success.\n"},
        {"doctor", 0, "doctor", "check what a working dock and service need, with fixes",
         "Checks, one line each, the docks udev knows (or the one --port names, else\n"
         "setting.ini's \"Dock\"), that this user may open their ports and no other\n"
         "program holds them, korvi's udev rule and its effect on the dock, ModemManager,\n"
         "the Secret Service, the data folder and the service of setting.ini's\n"
         "\"Server\". Each line starts with its verdict (ok, FAIL, skip); a failure\n"
         "names its fix. Sends nothing to the ring.\n"
         "Exits 0 when nothing failed, else 1.\n"},
        {"archive", 0, "archive", "list the local archive of confirmed data files",
         "Lists the archive of the data folder (archive/ADDRESS/DATE/): a line per\n"
         "device and day with its file count and size, then the total. Says so when\n"
         "it is empty. Confirmed data files are kept there unless setting.ini's\n"
         "[Archive] \"Keep\" is 0.\n"},
        {"export", -1, "export FILE.zip [--from YYYY-MM-DD] [--to YYYY-MM-DD]",
         "write the local archive, or the days from..to, to one zip",
         "Writes the archive's files of the days from..to (both included; all when\n"
         "not given) to FILE.zip, each entry named ADDRESS/DATE/NAME. The zip is\n"
         "written beside FILE.zip and renamed at the end: FILE.zip is whole or as it\n"
         "was. A date that is not YYYY-MM-DD exits 2; when no file matches, nothing is\n"
         "written and it exits 1.\n"},
    };
    return commands;
}

const CommandHelp* FindCliCommand(const std::string& name) {
    for (const CommandHelp& command : CliCommands())
        if (name == command.name) return &command;
    return nullptr;
}

bool HasJsonEvents(const std::string& command) {
    for (const char* name : {"find", "info", "address", "set-time", "set-alarms", "download",
                             "stop", "init-mode", "flash", "upload", "sync", "watch"})
        if (command == name) return true;
    return false;
}

std::string CliOverview() {
    std::string text = kUsageLine;
    text += kOptions;
    text += "commands:\n";
    for (const CommandHelp& command : CliCommands()) {
        std::string line = std::string("  ") + command.synopsis;
        // Long synopses get their summary on the next line.
        if (line.size() > 24)
            line += "\n" + std::string(25, ' ');
        else
            line.resize(25, ' ');
        text += line + command.summary + "\n";
    }
    text += kTail;
    return text;
}

std::string CliCommandHelp(const CommandHelp& command) {
    return std::string("usage: korvi-cli [--port DEVICE] [--trace] ") + command.synopsis + "\n" +
           command.summary + ".\n" + command.details;
}

} // namespace korvi
