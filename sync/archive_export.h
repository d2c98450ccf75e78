// The zip of an export: libzip writes it through a source of this file into
// an ExportFile (export_file.h), never into a temporary file of its own, and
// the file is renamed over the target when it is whole. Cut off at any point,
// the export leaves the target as it was and, where the file system has
// unnamed files, nothing else.
#pragma once

#include "sync/data_archive.h"

#include <atomic>
#include <string>
#include <vector>

namespace korvi {

struct ExportEntry {
    std::string name; // in the zip
    std::string path; // of the file
};

// Writes entries (at least one) to one zip at zipPath; cancel (may be null)
// set meanwhile ends it as Cancelled with nothing written.
ArchiveExport WriteExportZip(const std::string& zipPath, const std::vector<ExportEntry>& entries,
                             const std::atomic<bool>* cancel);

} // namespace korvi
