// The user's own copy of the ring's data: every data file the service has
// confirmed is copied into "archive/<DEVICE ADDRESS>/<YYYY-MM-DD>/" of the
// data folder (the local date the file came home from the ring) before it is
// deleted. The window and korvi-cli list it, show its size and export it as
// one zip.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace korvi {

struct ArchiveCopy {
    bool ok = false;
    std::string path;   // where the copy is, when ok
    std::string reason; // why not, when not ok
};

// Copies a whole, confirmed data file into the archive of device for the
// local date of when (the time the file was pulled: its modification time),
// keeping that time on the copy. The copy is written to a temporary file in the day's
// folder, synced and renamed into place, so the archive never holds part of
// a file. Never replaces a different file of the same name: see the .cpp.
ArchiveCopy ArchiveDataFile(const std::string& dataFolder, const std::string& device,
                            const std::string& sourcePath, std::time_t when);

// One device's files of one day.
struct ArchiveDay {
    std::string device;
    std::string date; // YYYY-MM-DD
    int files = 0;
    uint64_t bytes = 0;
};
// Every day of the archive, by device, then date. Folders that are not a
// date, names starting with "." (copies under way) and links are passed over.
std::vector<ArchiveDay> ListArchive(const std::string& dataFolder);
// The bytes of every file ListArchive counts.
uint64_t ArchiveSize(const std::string& dataFolder);

// True for a real calendar date written YYYY-MM-DD.
bool IsArchiveDate(const std::string& text);

// "12.3 MB": a size for people (1 KB = 1024 bytes).
std::string FormatArchiveSize(uint64_t bytes);

enum class ExportResult { Written, NothingMatched, Failed, Cancelled };
struct ArchiveExport {
    ExportResult result = ExportResult::Failed;
    int files = 0;
    std::string reason; // when Failed
};
// Writes the archive's days from..to (inclusive, YYYY-MM-DD; empty: open) to
// one zip at zipPath, its entries named "<ADDRESS>/<DATE>/<name>". The zip is
// built in a file beside zipPath that has no name where the file system
// allows it, and renamed over zipPath at the end: zipPath is either the
// whole zip or untouched, and a killed export leaves nothing a user must
// find (see archive_export.h). What killed exports to zipPath left is
// removed first (export_leftovers.h). Nothing matched: no file at all.
// cancel (may be null) set meanwhile ends it with no file left behind.
ArchiveExport ExportArchive(const std::string& dataFolder, const std::string& zipPath,
                            const std::string& from = {}, const std::string& to = {},
                            const std::atomic<bool>* cancel = nullptr);

} // namespace korvi
