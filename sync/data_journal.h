// The journal of the ring's data: one row for every file content a ring
// gave (by device and SHA-256), what it is stored under in the device's
// folder and how far it has come (stored → sending in a batch → confirmed
// by the service → put away: archived and deleted). It is what decides,
// by content and not by name, whether a file is new, waits, or went long
// ago; rows of put-away files stay, so a ring that offers one again is
// told apart. "journal.db" in the data folder (SQLite, WAL), written by
// the window, korvi-cli and watch under the data folder's lock.
#pragma once

#include "platform/sqlite_db.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvi {

inline constexpr char kJournalFileName[] = "journal.db";

enum class FileState { Stored = 0, Sending = 1, Confirmed = 2, PutAway = 3 };

struct JournalFile {
    int64_t id = 0;
    std::string device; // the device folder's name (the ring's address)
    std::string sha256; // of the whole file
    uint64_t size = 0;
    uint32_t number = 0; // the ring's file number
    std::string name;    // the file's name in the device folder
    FileState state = FileState::Stored;
    int64_t batch = 0;    // Sending: the batch that carries it
    int64_t storedAt = 0; // seconds since the epoch
    int resends = 0;      // times sent again after a batch in flight was cut off
    std::string lastError;
    // The stored file as it was put in place: the same inode, size and time
    // later are that file still, unchanged (korvi never writes one again).
    uint64_t inode = 0;
    int64_t modifiedNs = 0;
};

// Fills in the file's identity on disk (inode, time); false when it is gone.
bool NoteIdentity(const std::string& path, JournalFile& file);
// Whether the file at path is still the one the row recorded.
bool SameIdentity(const std::string& path, const JournalFile& file);

// One upload under way: which process sends it, so that the batch of a
// program that was killed is told from one still in flight.
struct JournalBatch {
    int64_t id = 0;
    std::string device;
    int ownerPid = 0;
    long long ownerStart = 0;
};

class DataJournal {
public:
    // Opens (makes, the first time, from what "confirmed.list" held) the
    // journal of dataFolder (ending in "/"). A file that is no database is
    // moved aside and the journal starts afresh: the files on disk are
    // taken into it again. False, with Error(), when it cannot be had.
    bool Open(const std::string& dataFolder);
    const std::string& Error() const { return error_; }
    // What was moved aside on Open (empty when nothing).
    const std::string& MovedAside() const { return movedAside_; }

    // The row of that content, in any state.
    std::optional<JournalFile> FindContent(const std::string& device, const std::string& sha256);
    // The rows not put away that name the file name of device.
    std::vector<JournalFile> NamingFile(const std::string& device, const std::string& name);
    std::vector<JournalFile> InState(FileState state);
    // Adds a row in state Stored; false when the content is there already.
    bool AddStored(JournalFile& file);

    // Records a batch of these rows, owned by this process, before its
    // upload: their state becomes Sending. 0 when it could not be written,
    // -1 (nothing written) when one of them no longer waits.
    int64_t BeginBatch(const std::string& device, const std::vector<int64_t>& ids);
    // The service's answer to a batch: confirmed rows, the others back to
    // Stored (with why); the batch is closed.
    bool EndBatch(int64_t batch, const std::vector<int64_t>& confirmed, const std::string& why);
    // Batches whose program is gone, and this program's own that are no
    // longer under way (inFlightHere says which are): their rows may have
    // reached the service. They go back to Stored (their resend count
    // grows) and the batches close. The rows that did.
    std::vector<JournalFile> ReleaseDeadBatches(const std::function<bool(int64_t)>& inFlightHere);

    bool SetState(int64_t id, FileState state, const std::string& error = {});
    bool NoteError(int64_t id, const std::string& error);
    bool Rename(int64_t id, const std::string& name);
    // Keeps the row's file identity (inode, time) as the file has it now.
    bool NoteIdentityOf(const JournalFile& file);
    // A row whose file is gone before it was sent (nothing can be sent).
    bool Forget(int64_t id);
    // Rows still to send (Stored).
    int WaitingCount();

    SqliteDb& Db() { return db_; }

private:
    bool Prepare();
    bool Migrate(const std::string& dataFolder);
    std::vector<JournalFile> Select(const std::string& where, const std::vector<std::string>& text,
                                    const std::vector<int64_t>& numbers);
    SqliteDb db_;
    std::string error_;
    std::string movedAside_;
};

} // namespace korvi
