// Files replaced in one step: the bytes go to a temporary file in the same
// folder, which is synced, renamed over the target, and then the folder is
// synced. A reader sees the old file or the new one, never half of either,
// and a crash or a full disk leaves the old file whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korvi {

// Replaces path with bytes; false (old file untouched, temporary file gone)
// when any step fails. New files get the given mode.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// The same rule for a file that arrives in pieces: written to a temporary
// file, and only Commit puts it in place. Anything not committed is removed.
class AtomicFileWriter {
public:
    // tempPath: the temporary file's name; empty picks a fresh one next to
    // where the file will go (the folder of hintPath).
    explicit AtomicFileWriter(const std::string& hintPath, std::string tempPath = {},
                              mode_t mode = 0600);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // False when the bytes could not all be written; the file is then spoilt
    // and Commit refuses it.
    bool Write(const void* data, size_t size);
    // Syncs the file, renames it to target (replacing a file of that name)
    // and syncs the folder. False when anything failed or a write had failed;
    // the temporary file is removed then.
    bool Commit(const std::string& target);
    // Syncs the file and gives it the first free name of nameFor(1),
    // nameFor(2), ... (see PlaceUnderFreeName): a file is never replaced.
    struct Placed {
        std::string path;     // the name it has now; empty when it failed
        bool existed = false; // a file there held the same bytes: this one went
        std::string reason;   // why it failed
    };
    Placed CommitUnderFreeName(const std::function<std::string(int)>& nameFor);
    // Removes the temporary file.
    void Discard();
    // Closes the temporary file and leaves it where it is, never in place.
    void Abandon();
    const std::string& TempPath() const { return tempPath_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    std::string tempPath_;
};

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// Whether two files hold the same bytes (false when either cannot be read).
bool SameFileBytes(const std::string& a, const std::string& b);

// "12.dat", n = 2 → "12-2.dat"; n <= 1 leaves the name as it is.
std::string NumberedName(const std::string& name, int n);

// Gives the file at tempPath (in the same folder) the first name of
// nameFor(1), nameFor(2), ... that no file has, and syncs the folder. A name
// already taken by a file of the same bytes counts as placed: that file is
// this one, and the temporary file is removed. File systems without
// RENAME_NOREPLACE get a hard link, which never replaces either.
AtomicFileWriter::Placed PlaceUnderFreeName(const std::string& tempPath,
                                            const std::function<std::string(int)>& nameFor);

// Syncs a folder, so that a name made or removed in it stays after a crash.
void SyncFolder(const std::string& folder);

} // namespace korvi
