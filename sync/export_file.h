// The file an export's zip is built in, beside its target, until it is put
// in place. Where the file system allows it the file has no name at all
// (O_TMPFILE): an export cut off, even by SIGKILL, leaves nothing behind.
// Elsewhere it is named for what it is and whose it is,
// ".<target>.korvi-export-<pid>.part", and held under a lock (flock) while
// it lives, so that the next export tells a leftover from a file being
// written (see export_leftovers.h).
#pragma once

#include "platform/unique_fd.h"

#include <mutex>
#include <string>

namespace korvi {

// ".export.zip.korvi-export-4711.part" for "export.zip" and 4711.
std::string ExportPartName(const std::string& targetName, long pid);
// The pid in a name ExportPartName made for targetName; 0 for any other name.
long ExportPartOwner(const std::string& fileName, const std::string& targetName);

// Held while an export's named file is made and locked, and while leftovers
// are looked for: no file of this process is seen between the two steps.
std::unique_lock<std::mutex> LockExportNames();

class ExportFile {
public:
    // Makes the file in the folder of targetPath; see IsOpen.
    explicit ExportFile(const std::string& targetPath);
    // Removes the file unless it was placed.
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    bool IsOpen() const { return fd_.IsOpen(); }
    int Fd() const { return fd_.Get(); }
    // Why it could not be made or placed.
    const std::string& Reason() const { return reason_; }

    // Syncs the file and renames it over the target in one step: the target
    // is then the whole file, or, when false, as it was.
    bool Place();

private:
    // Opens the file (the unnamed one, else partPath_): its descriptor, or
    // -1 with reason_ set.
    int Open();

    std::string target_, folder_, partPath_;
    // Set by Open, as fd_ is made: declared before it.
    bool named_ = false; // partPath_ is this file's
    std::string reason_;
    UniqueFd fd_;
};

} // namespace korvi
