/*
 * Carries out the two commands that read the local archive. RunArchiveCommand turns away arguments
 * given to archive, then takes the data folder's lock and holds it until the chosen command has
 * returned. Listings and the line for a written zip go to stdout; usage help and failures go to
 * stderr. ExportCommand parses its whole command line before any export starts, then runs the
 * export as interruptible work that shares one cancel flag with the stop callback.
 */
#include "cli/archive_commands.h"
#include "cli/outside_text.h"

#include "cli/cli_texts.h"
#include "cli/command_help.h"
#include "cli/data_folder_lock.h"
#include "cli/day_range.h"
#include "cli/interruption.h"
#include "shell/paths.h"
#include "sync/data_archive.h"

#include <atomic>
#include <cstdio>

namespace korvi {

namespace {

std::string Files(int count) {
    return count == 1 ? CliText(CliTextId::OneFile)
                      : FormatCliText(CliTextId::ManyFiles, {std::to_string(count)});
}

// The line for an export that found no file of the days asked for.
std::string NothingMatched(const DayRange& range) {
    const std::string days = DaysOf(range);
    return days.empty() ? CliText(CliTextId::NothingToExport)
                        : FormatCliText(CliTextId::NothingToExportDays, {days});
}

// Gives 2 even when no help is found for the command; then nothing is printed.
int Usage(const std::string& command) {
    if (const CommandHelp* help = FindCliCommand(command))
        std::fputs(CliCommandHelp(*help).c_str(), stderr);
    return 2;
}

int ListCommand() {
    const std::string folder = DataFolder();
    const std::vector<ArchiveDay> days = ListArchive(folder);
    if (days.empty()) {
        std::printf(
            "%s\n",
            ForPeople(FormatCliText(CliTextId::ArchiveEmpty, {folder + "archive/"})).c_str());
        return 0;
    }
    // Both sums grow with the printed lines, so days of 3 and 1 files end in a total of 4 files.
    int files = 0;
    uint64_t bytes = 0;
    for (const ArchiveDay& day : days) {
        std::printf("%s  %s  %s  %s\n", ForPeople(day.device).c_str(), day.date.c_str(),
                    Files(day.files).c_str(), FormatArchiveSize(day.bytes).c_str());
        files += day.files;
        bytes += day.bytes;
    }
    std::printf("%s\n", FormatCliText(CliTextId::ArchiveTotal,
                                      {Files(files), FormatArchiveSize(bytes), folder + "archive/"})
                            .c_str());
    return 0;
}

// The line of an export that ran to its end; its exit status.
int SayExport(const ArchiveExport& result, const std::string& zip, const DayRange& range) {
    switch (result.result) {
    case ExportResult::Written:
        std::printf(
            "%s\n",
            ForPeople(FormatCliText(CliTextId::Exported, {zip, Files(result.files)})).c_str());
        return 0;
    case ExportResult::NothingMatched:
        std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(NothingMatched(range)).c_str());
        return 1;
    // A cancelled export does not get here, since ExportCommand filters it out first; what is left
    // is a failure with its reason.
    default:
        break;
    }
    std::fprintf(
        stderr, "korvi-cli: %s\n",
        ForPeople(FormatCliText(CliTextId::ExportNotWritten, {result.reason, zip})).c_str());
    return 1;
}

int ExportCommand(const std::vector<std::string>& args) {
    std::string zip, problem;
    DayRange range;
    for (size_t i = 0; i < args.size(); ++i) {
        const DayOption option = TakeDayOption(args, i, range, problem);
        if (option == DayOption::Usage) return Usage("export");
        if (option == DayOption::BadDate) {
            std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(problem).c_str());
            return 2;
        }
        if (option == DayOption::Taken) {
            // One file name is accepted and nothing else: `export a.zip b.zip` stores a.zip, then
            // fails on b.zip because zip is already set. A target whose name begins with a dash
            // has to be written with a folder, as in ./-x.zip.
            continue;
        } else if (args[i].empty() || args[i][0] == '-' || !zip.empty()) {
            return Usage("export");
        } else {
            zip = args[i];
        }
    }
    if (zip.empty()) return Usage("export");

    // A signal ends the export with no partial zip left beside the target.
    std::atomic<bool> cancel{false};
    return RunInterruptibly(
        [&] {
            const ArchiveExport result =
                ExportArchive(DataFolder(), zip, range.from, range.to, &cancel);
            // Cancelled prints nothing here, as the callback that gets the signal number has the
            // line and the exit status for that case.
            return result.result == ExportResult::Cancelled ? 0 : SayExport(result, zip, range);
        },
        [&] { cancel = true; },
        [](int signo) {
            const Failure stopped = InterruptedFailure(signo);
            std::fprintf(stderr, "korvi-cli: %s\n", stopped.line.c_str());
            return stopped.exitStatus;
        });
}

} // namespace

int RunArchiveCommand(const std::string& command, const std::vector<std::string>& args) {
    if (command == "archive" && !args.empty()) return Usage(command);
    // The archive is not read while a sync adds to it.
    FileLock lock;
    if (const auto busy = LockDataFolderForCommand(lock, [](const std::string& line) {
            std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(line).c_str());
        })) {
        std::fprintf(stderr, "korvi-cli: %s\n", ForPeople(busy->line).c_str());
        return busy->exitStatus;
    }
    return command == "archive" ? ListCommand() : ExportCommand(args);
}

} // namespace korvi
