/*
 * Keeps one row per device and content hash in an SQLite file, and moves it through its states.
 * Open must succeed first: it sets up the schema and, for a new file, takes in the older list of
 * confirmed files. A row then enters through AddStored, is claimed by BeginBatch before an upload,
 * and leaves the batch through EndBatch or, when its sender is gone, ReleaseDeadBatches. Steps
 * that touch several rows share one transaction, so the files and batches tables agree after a
 * crash.
 */
#include "sync/data_journal.h"

#include "cloud/upload_package.h"
#include "platform/process_scan.h"
#include "platform/sha256.h"
#include "shell/crash_point.h"
#include "sync/confirmed_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

// Kept in the database as its user version, which is 0 in a new file. Prepare creates the tables
// for any lower value, but IF NOT EXISTS leaves an existing table as it is, so a new column needs
// its own ALTER step as well as a higher number here.
constexpr int kSchemaVersion = 1;
// Another program's journal write is short: a few seconds are plenty.
constexpr int kBusyMs = 10000;

// Row reads these by position, id at 0 to modified_ns at 12: a column added or moved here must
// change there too.
constexpr char kColumns[] = "id, device, sha256, size, number, name, state, batch, stored_at,"
                            " resends, last_error, inode, modified_ns";

JournalFile Row(const SqliteStatement& s) {
    JournalFile f;
    f.id = s.Integer(0);
    f.device = s.Text(1);
    f.sha256 = s.Text(2);
    f.size = static_cast<uint64_t>(s.Integer(3));
    f.number = static_cast<uint32_t>(s.Integer(4));
    f.name = s.Text(5);
    // The SQL below writes states as plain numbers (0, 1, 2) and files on disk hold them, so the
    // values of FileState must not be renumbered.
    f.state = static_cast<FileState>(s.Integer(6));
    f.batch = s.Integer(7);
    f.storedAt = s.Integer(8);
    f.resends = static_cast<int>(s.Integer(9));
    f.lastError = s.Text(10);
    f.inode = static_cast<uint64_t>(s.Integer(11));
    f.modifiedNs = s.Integer(12);
    return f;
}

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

bool DataJournal::Open(const std::string& dataFolder) {
    error_.clear();
    movedAside_.clear();
    const std::string path = dataFolder + kJournalFileName;
    struct stat st {};
    // Asked before the database is opened, since opening makes the file and the answer would then
    // be lost.
    const bool fresh = ::lstat(path.c_str(), &st) != 0;
    if (!db_.Open(path, kBusyMs)) {
        error_ = db_.Error();
        if (error_.rfind(path, 0) != 0) error_ = path + ": " + error_;
        return false;
    }
    if (Prepare()) return !fresh || Migrate(dataFolder);
    // Not a database (or one this program cannot read): kept aside for a
    // look, and the journal starts again from the files on disk.
    const std::string why = error_;
    // Only SQLite's two messages for a damaged or foreign file lead to moving it. A lock, a full
    // disk or a newer schema leaves the journal where it is, as its rows are still good.
    if (why.find("not a database") == std::string::npos &&
        why.find("malformed") == std::string::npos) {
        error_ = path + ": " + why;
        return false;
    }
    db_.Close();
    const std::string aside = path + ".broken-" + std::to_string(Now());
    // SQLite finds the -wal and -shm files by the database's name. They are removed once the
    // rename has worked, or the new journal would start beside the old one's log.
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        error_ = why + "; cannot move it aside: " + std::strerror(errno);
        return false;
    }
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    movedAside_ = aside;
    if (!db_.Open(path, kBusyMs)) {
        error_ = db_.Error();
        return false;
    }
    if (Prepare()) return Migrate(dataFolder);
    error_ = path + ": " + error_;
    return false;
}

bool DataJournal::Prepare() {
    // WAL with full syncs: a row written is a row kept, whatever comes after.
    if (!db_.Execute("PRAGMA journal_mode = WAL") || !db_.Execute("PRAGMA synchronous = FULL")) {
        error_ = db_.Error();
        return false;
    }
    const std::optional<int> version = db_.UserVersion();
    if (!version) {
        error_ = db_.Error();
        return false;
    }
    if (*version == kSchemaVersion) return true;
    if (*version > kSchemaVersion) {
        error_ = "the journal was written by a newer korvi";
        return false;
    }
    // The version number is committed together with the tables: cut off halfway, the file still
    // says 0 and the next Open creates them again. UNIQUE (device, sha256) is what AddStored
    // relies on to refuse a duplicate; the index on names is not unique, because a put-away row
    // keeps its name.
    SqliteTransaction transaction(db_);
    if (!transaction.Began() ||
        !db_.Execute("CREATE TABLE IF NOT EXISTS files ("
                     " id INTEGER PRIMARY KEY,"
                     " device TEXT NOT NULL, sha256 TEXT NOT NULL, size INTEGER NOT NULL,"
                     " number INTEGER NOT NULL, name TEXT NOT NULL, state INTEGER NOT NULL,"
                     " batch INTEGER NOT NULL DEFAULT 0, stored_at INTEGER NOT NULL,"
                     " changed_at INTEGER NOT NULL, resends INTEGER NOT NULL DEFAULT 0,"
                     " last_error TEXT NOT NULL DEFAULT '',"
                     " inode INTEGER NOT NULL DEFAULT 0, modified_ns INTEGER NOT NULL DEFAULT 0,"
                     " UNIQUE (device, sha256))") ||
        !db_.Execute("CREATE INDEX IF NOT EXISTS files_by_name ON files (device, name)") ||
        !db_.Execute("CREATE INDEX IF NOT EXISTS files_by_state ON files (state)") ||
        !db_.Execute("CREATE TABLE IF NOT EXISTS batches ("
                     " id INTEGER PRIMARY KEY, device TEXT NOT NULL,"
                     " owner_pid INTEGER NOT NULL, owner_start INTEGER NOT NULL,"
                     " started_at INTEGER NOT NULL)") ||
        !db_.SetUserVersion(kSchemaVersion) || !transaction.Commit()) {
        error_ = db_.Error();
        return false;
    }
    return true;
}

bool DataJournal::Migrate(const std::string& dataFolder) {
    // The confirmed files an earlier version listed: those still on disk
    // as listed (same size and time) are confirmed; a line whose file is
    // gone, or whose name now holds other bytes, names nothing.
    ConfirmedFiles listed(dataFolder);
    listed.Load();
    for (const ConfirmedFile& file : listed.Files()) {
        const std::string path = dataFolder + file.device + "/" + file.name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // The same sum as in NoteIdentity: 5 s and 250 ns give 5000000250.
        const int64_t ns =
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (static_cast<uint64_t>(st.st_size) != file.size || ns != file.lastWriteNs) continue;
        JournalFile row;
        row.device = file.device;
        row.sha256 = Sha256OfFile(path);
        if (row.sha256.empty()) continue;
        row.size = file.size;
        // atoi takes the leading digits, so a name starting "0012." gives 12, and one that starts
        // with a letter gives 0.
        row.number = static_cast<uint32_t>(std::atoi(file.name.c_str()));
        row.name = file.name;
        row.storedAt = static_cast<int64_t>(st.st_mtim.tv_sec);
        NoteIdentity(path, row);
        // AddStored puts the new id into row, which SetState then needs. A second listed file with
        // the same content on that device is refused and gets no row.
        if (AddStored(row)) SetState(row.id, FileState::Confirmed);
    }
    if (!listed.Files().empty() || ::access((dataFolder + "confirmed.list").c_str(), F_OK) == 0)
        ::unlink((dataFolder + "confirmed.list").c_str());
    return true;
}

// Text values are bound first, then numbers, so the placeholders in where must be numbered in that
// order: NamingFile has device as ?1, name as ?2 and the state as ?3. A failed statement gives the
// rows read so far and does not set error_.
std::vector<JournalFile> DataJournal::Select(const std::string& where,
                                             const std::vector<std::string>& text,
                                             const std::vector<int64_t>& numbers) {
    std::vector<JournalFile> rows;
    SqliteStatement s = db_.Prepare(std::string("SELECT ") + kColumns + " FROM files WHERE " +
                                    where + " ORDER BY id");
    int index = 1;
    for (const std::string& t : text)
        s.Bind(index++, t);
    for (int64_t n : numbers)
        s.Bind(index++, n);
    while (s.IsValid() && s.Step() && s.HasRow())
        rows.push_back(Row(s));
    return rows;
}

std::optional<JournalFile> DataJournal::FindContent(const std::string& device,
                                                    const std::string& sha256) {
    std::vector<JournalFile> rows = Select("device = ?1 AND sha256 = ?2", {device, sha256}, {});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<JournalFile> DataJournal::NamingFile(const std::string& device,
                                                 const std::string& name) {
    return Select("device = ?1 AND name = ?2 AND state <> ?3", {device, name},
                  {static_cast<int64_t>(FileState::PutAway)});
}

std::vector<JournalFile> DataJournal::InState(FileState state) {
    return Select("state = ?1", {}, {static_cast<int64_t>(state)});
}

bool DataJournal::AddStored(JournalFile& file) {
    SqliteStatement s = db_.Prepare(
        "INSERT OR IGNORE INTO files (device, sha256, size, number, name, state, stored_at,"
        " changed_at, inode, modified_ns) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?6, ?7, ?8)");
    if (!s.IsValid()) return false;
    file.state = FileState::Stored;
    // 0 stands for not set; Migrate passes the file's own time instead. ?6 is used twice, so
    // changed_at starts out equal to stored_at.
    if (file.storedAt == 0) file.storedAt = Now();
    s.Bind(1, file.device);
    s.Bind(2, file.sha256);
    s.Bind(3, static_cast<int64_t>(file.size));
    s.Bind(4, static_cast<int64_t>(file.number));
    s.Bind(5, file.name);
    s.Bind(6, file.storedAt);
    s.Bind(7, static_cast<int64_t>(file.inode));
    s.Bind(8, file.modifiedNs);
    // An ignored duplicate is no SQL error, it just changes 0 rows. The count is checked before
    // the id is taken, because LastInsertId would then still name an earlier insert.
    if (!s.Run() || db_.Changes() != 1) return false;
    file.id = db_.LastInsertId();
    return true;
}

int64_t DataJournal::BeginBatch(const std::string& device, const std::vector<int64_t>& ids) {
    SqliteTransaction transaction(db_);
    if (!transaction.Began()) return 0;
    SqliteStatement batch = db_.Prepare(
        "INSERT INTO batches (device, owner_pid, owner_start, started_at) VALUES (?1, ?2, ?3, ?4)");
    const int pid = static_cast<int>(::getpid());
    batch.Bind(1, device);
    batch.Bind(2, static_cast<int64_t>(pid));
    // A pid is given out again after its process ends; with the start time beside it, a later
    // process with the same pid is not taken for the owner.
    batch.Bind(3, static_cast<int64_t>(ProcessStartTime(pid)));
    batch.Bind(4, Now());
    if (!batch.IsValid() || !batch.Run()) return 0;
    const int64_t id = db_.LastInsertId();
    // The condition on state makes this a claim: a row that is not Stored changes nothing and
    // undoes the whole batch. An id given twice does so too: with 4, 7, 4 the third update finds
    // row 4 already at 1, the result is -1, and both rows stay Stored.
    SqliteStatement row = db_.Prepare(
        "UPDATE files SET state = 1, batch = ?1, changed_at = ?2 WHERE id = ?3 AND state = 0");
    for (int64_t file : ids) {
        row.Reset();
        row.Bind(1, id);
        row.Bind(2, Now());
        row.Bind(3, file);
        if (!row.IsValid() || !row.Run()) return 0;
        if (db_.Changes() != 1) return -1; // no longer waiting: rolled back
    }
    // All is written but not committed here: a process that ends at this point leaves neither the
    // batch nor a changed row.
    CrashPoint("inside-a-journal-write");
    return transaction.Commit() ? id : 0;
}

bool DataJournal::EndBatch(int64_t batch, const std::vector<int64_t>& confirmed,
                           const std::string& why) {
    SqliteTransaction transaction(db_);
    if (!transaction.Began()) return false;
    // Confirmed rows go first and lose their batch number, so the second update finds just the
    // remainder. With rows 4, 5 and 6 in batch 9 and 4 and 6 confirmed, only 5 still has batch 9
    // and returns to Stored with why. An id that is not in this batch is passed over without an
    // error.
    SqliteStatement take = db_.Prepare("UPDATE files SET state = 2, batch = 0, changed_at = ?1,"
                                       " last_error = '' WHERE id = ?2 AND batch = ?3");
    for (int64_t id : confirmed) {
        take.Reset();
        take.Bind(1, Now());
        take.Bind(2, id);
        take.Bind(3, batch);
        if (!take.IsValid() || !take.Run()) return false;
    }
    SqliteStatement rest = db_.Prepare("UPDATE files SET state = 0, batch = 0, changed_at = ?1,"
                                       " last_error = ?2 WHERE batch = ?3 AND state = 1");
    rest.Bind(1, Now());
    rest.Bind(2, why);
    rest.Bind(3, batch);
    SqliteStatement close = db_.Prepare("DELETE FROM batches WHERE id = ?1");
    close.Bind(1, batch);
    return rest.IsValid() && rest.Run() && close.IsValid() && close.Run() && transaction.Commit();
}

std::vector<JournalFile>
DataJournal::ReleaseDeadBatches(const std::function<bool(int64_t)>& inFlightHere) {
    std::vector<JournalFile> released;
    // Collected first and changed afterwards, so that the SELECT is finished before batches are
    // deleted from the table it reads.
    std::vector<int64_t> dead;
    {
        // A program left open for weeks (watch, the window) must not keep
        // a batch of its own whose answer could not be written.
        const int self = static_cast<int>(::getpid());
        const long long selfStart = ProcessStartTime(self);
        SqliteStatement s = db_.Prepare("SELECT id, owner_pid, owner_start FROM batches");
        while (s.IsValid() && s.Step() && s.HasRow()) {
            const int pid = static_cast<int>(s.Integer(1));
            const bool mine = pid == self && s.Integer(2) == selfStart;
            // For its own batches the process asks inFlightHere, since it is plainly still
            // running; for others it asks whether the owner, by pid and start time, still runs.
            if (mine ? !inFlightHere(s.Integer(0)) : !ProcessStillRuns(pid, s.Integer(2)))
                dead.push_back(s.Integer(0));
        }
    }
    for (int64_t batch : dead) {
        SqliteTransaction transaction(db_);
        if (!transaction.Began()) break;
        // Read before the update clears the batch number that finds them. The rows returned
        // therefore still show Sending, the old batch and the resend count before it grew.
        std::vector<JournalFile> rows = Select("batch = ?1 AND state = 1", {}, {batch});
        SqliteStatement back = db_.Prepare(
            "UPDATE files SET state = 0, batch = 0, resends = resends + 1, changed_at = ?1,"
            " last_error = 'its upload was cut off' WHERE batch = ?2 AND state = 1");
        back.Bind(1, Now());
        back.Bind(2, batch);
        SqliteStatement close = db_.Prepare("DELETE FROM batches WHERE id = ?1");
        close.Bind(1, batch);
        // Each batch has its own transaction: a failure ends the loop, but batches released before
        // it stay released and are returned.
        if (!back.IsValid() || !back.Run() || !close.IsValid() || !close.Run() ||
            !transaction.Commit())
            break;
        released.insert(released.end(), rows.begin(), rows.end());
    }
    return released;
}

// True means that the statement ran, even if no row has this id. The same holds for
// NoteIdentityOf, SetState, NoteError and Forget.
bool DataJournal::Rename(int64_t id, const std::string& name) {
    // The file it follows is another inode: its content decides from now on.
    SqliteStatement s =
        db_.Prepare("UPDATE files SET name = ?1, inode = 0, modified_ns = 0 WHERE id = ?2");
    s.Bind(1, name);
    s.Bind(2, id);
    return s.IsValid() && s.Run();
}

bool DataJournal::NoteIdentityOf(const JournalFile& file) {
    SqliteStatement s = db_.Prepare("UPDATE files SET inode = ?1, modified_ns = ?2 WHERE id = ?3");
    s.Bind(1, static_cast<int64_t>(file.inode));
    s.Bind(2, file.modifiedNs);
    s.Bind(3, file.id);
    return s.IsValid() && s.Run();
}

// Uses lstat, so a symbolic link is noted as itself and not as its target. On false the row's
// fields are left as they were.
bool NoteIdentity(const std::string& path, JournalFile& file) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    file.inode = static_cast<uint64_t>(st.st_ino);
    file.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool SameIdentity(const std::string& path, const JournalFile& file) {
    JournalFile now;
    struct stat st {};
    // An inode of 0 means that none was recorded, as after Rename, and the answer is no without
    // looking at the disk. Size, inode and time must all match; a file copied back with the same
    // bytes normally has another inode and so does not count as the same.
    return file.inode != 0 && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<uint64_t>(st.st_size) == file.size && NoteIdentity(path, now) &&
           now.inode == file.inode && now.modifiedNs == file.modifiedNs;
}

// Clearing the batch takes the row out of any upload under way: a later EndBatch for that batch no
// longer changes it. Without an error argument the last error is wiped.
bool DataJournal::SetState(int64_t id, FileState state, const std::string& error) {
    SqliteStatement s = db_.Prepare("UPDATE files SET state = ?1, batch = 0, changed_at = ?2,"
                                    " last_error = ?3 WHERE id = ?4");
    s.Bind(1, static_cast<int64_t>(state));
    s.Bind(2, Now());
    s.Bind(3, error);
    s.Bind(4, id);
    return s.IsValid() && s.Run();
}

// Leaves state, batch and changed_at alone, so it can be used on a row without moving it on.
bool DataJournal::NoteError(int64_t id, const std::string& error) {
    SqliteStatement s = db_.Prepare("UPDATE files SET last_error = ?1 WHERE id = ?2");
    s.Bind(1, error);
    s.Bind(2, id);
    return s.IsValid() && s.Run();
}

// The content's history goes with the row: FindContent no longer knows it and AddStored would take
// it as new. Put-away rows are kept for that reason.
bool DataJournal::Forget(int64_t id) {
    SqliteStatement s = db_.Prepare("DELETE FROM files WHERE id = ?1");
    s.Bind(1, id);
    return s.IsValid() && s.Run();
}

// Rows in a batch are not counted. 0 also comes back when the count could not be read.
int DataJournal::WaitingCount() {
    SqliteStatement s = db_.Prepare("SELECT COUNT(*) FROM files WHERE state = 0");
    return s.IsValid() && s.Step() && s.HasRow() ? static_cast<int>(s.Integer(0)) : 0;
}

} // namespace korvi
