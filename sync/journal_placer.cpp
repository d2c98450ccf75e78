/*
 * Builds the callback that stores one pulled file per call: it locks the data folder, looks the
 * content up in the journal, puts the file in place and adds its row. Journal and open flag
 * outlive the calls, while the lock belongs to a single one. Troubles go into the shared state, so
 * a journal failure can be reported although the file was stored.
 */
#include "sync/journal_placer.h"

#include "platform/atomic_file.h"
#include "shell/crash_point.h"

#include <cstring>

namespace korvi {

namespace {

std::string NameIn(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

FilePlacer MakeJournalPlacer(PlacerOptions options, std::shared_ptr<PlacerState> state) {
    // Held by shared pointers so that copies of the callback use one journal and one flag.
    auto journal = std::make_shared<DataJournal>();
    auto opened = std::make_shared<bool>(false);
    return [options, state, journal, opened](AtomicFileWriter& temp,
                                             const PulledFile& file) -> Placement {
        Placement out;
        FileLock lock;
        const FileLock::Result locked = LockDataFolder(lock, options.dataFolder, options.waiting,
                                                       options.cancel, options.lockWaitMs);
        if (locked != FileLock::Result::Locked) {
            if (locked == FileLock::Result::TimedOut) state->folderBusy = true;
            if (locked == FileLock::Result::Failed)
                state->lockProblem = std::strerror(lock.Error());
            out.reason = locked == FileLock::Result::Failed
                             ? "cannot lock the data folder: " + state->lockProblem
                             : "another program holds the data folder";
            return out; // not acknowledged: the ring keeps the file
        }
        // Opened under the lock at the first file; after a failure the flag stays false and the
        // next file tries again.
        if (!*opened) {
            *opened = journal->Open(options.dataFolder);
            if (!*opened) state->journalProblem = journal->Error();
        }
        if (*opened) {
            if (const auto known = journal->FindContent(file.device, file.sha256)) {
                out.kind = Placement::Kind::Known;
                // A file already put away has no place in the folder any more, so its path stays
                // empty.
                if (known->state != FileState::PutAway) out.path = file.folder + known->name;
                return out;
            }
        }
        // Without a journal the file is still kept safe: the next upload
        // takes it in by its content.
        out = PlaceUnderItsNumber(temp, file);
        if (out.kind == Placement::Kind::Failed || !*opened) return out;
        // The file goes first, then its row: a stop in between leaves a file that settling takes
        // in by content, not a row naming a file that was never stored.
        CrashPoint("stored-before-its-row");
        JournalFile row;
        row.device = file.device;
        row.sha256 = file.sha256;
        row.size = file.size;
        row.number = file.number;
        // Only the bare name is kept; the folder is rebuilt from the device when the path is
        // needed.
        row.name = NameIn(out.path);
        NoteIdentity(out.path, row);
        // A refused insert is no problem if the journal holds this content by now.
        if (!journal->AddStored(row) && !journal->FindContent(file.device, file.sha256))
            state->journalProblem = journal->Db().Error();
        CrashPoint("row-before-the-acknowledgement");
        return out;
    };
}

} // namespace korvi
