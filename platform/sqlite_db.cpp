/*
 * Checks a database file through its own descriptor, has SQLite open it, and then runs SQL on that
 * one connection with booleans for results. Open decides between read-write and read-only access
 * and keeps the reason of a failure, which the error getters report ahead of the connection's own
 * last error. Prepare hands out statements that own their sqlite3_stmt: bind, step, read columns
 * while there is a row, and Reset before binding again. A SqliteTransaction refers to its database
 * and must not outlive it.
 */
#include "platform/sqlite_db.h"

#include "platform/unique_fd.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace korvi {

SqliteStatement::~SqliteStatement() {
    if (statement_) sqlite3_finalize(statement_);
}

// The source is left with a null statement, so its destructor finalizes nothing and its getters
// return empty values.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), db_(other.db_), hasRow_(other.hasRow_) {
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        if (statement_) sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
        db_ = other.db_;
        hasRow_ = other.hasRow_;
    }
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the viewed text may be gone
// before Step.
bool SqliteStatement::Bind(int index, std::string_view text) {
    return statement_ &&
           sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SqliteStatement::Bind(int index, int64_t number) {
    return statement_ && sqlite3_bind_int64(statement_, index, number) == SQLITE_OK;
}

bool SqliteStatement::Bind(int index, std::optional<double> number) {
    if (!statement_) return false;
    return (number ? sqlite3_bind_double(statement_, index, *number)
                   : sqlite3_bind_null(statement_, index)) == SQLITE_OK;
}

bool SqliteStatement::Step() {
    // Cleared first, so that a failed step leaves no stale row for the getters.
    hasRow_ = false;
    if (!statement_) return false;
    const int result = sqlite3_step(statement_);
    hasRow_ = result == SQLITE_ROW;
    return result == SQLITE_ROW || result == SQLITE_DONE;
}

bool SqliteStatement::Run() {
    while (Step())
        if (!hasRow_) return true;
    return false;
}

void SqliteStatement::Reset() {
    hasRow_ = false;
    if (!statement_) return;
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the old values; without this, a parameter left unbound for the next run
    // would reuse its last one instead of NULL.
    sqlite3_clear_bindings(statement_);
}

std::string SqliteStatement::Text(int column) const {
    if (!statement_ || !hasRow_) return {};
    // The text is asked for before its size, because that call may convert the value and the size
    // must be the converted one's.
    const auto* bytes = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size))
                 : std::string();
}

int64_t SqliteStatement::Integer(int column) const {
    return statement_ && hasRow_ ? sqlite3_column_int64(statement_, column) : 0;
}

std::optional<double> SqliteStatement::Number(int column) const {
    if (!statement_ || !hasRow_ || sqlite3_column_type(statement_, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(statement_, column);
}

bool SqliteDb::OpenFailed(const std::string& message, int code, int systemErrno) {
    openError_ = message;
    openCode_ = code;
    openErrno_ = systemErrno;
    return false;
}

bool SqliteDb::Open(const std::string& path, int busyMs) {
    Close();
    openError_.clear();
    openCode_ = openErrno_ = 0;
    readOnly_ = false;
    // Made private before SQLite sees it; SQLite gives its journal the
    // same mode. O_NOFOLLOW refuses the file as a link and nothing above
    // it: a data folder below a linked home (/home -> /var/home) is fine.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A file this user may read but not write (made read-only, or on
        // a read-only file system) is read, and never written.
        const int refused = errno;
        // For a missing file in a folder closed to writing, the first open gives EACCES and this
        // one ENOENT; the caller is told EACCES, the reason it could not be made.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        readOnly_ = fd >= 0;
        if (fd < 0 && errno == ENOENT) errno = refused; // a missing file that cannot be made
    }
    const UniqueFd file(fd);
    struct stat st {};
    if (!file.IsOpen() || ::fstat(file.Get(), &st) != 0) {
        const int error = errno;
        return OpenFailed(path + ": " +
                              (error == ELOOP ? std::string("a symbolic link, not a file")
                                              : std::string(std::strerror(error))),
                          0, error);
    }
    if (!S_ISREG(st.st_mode)) return OpenFailed(path + ": not a regular file", 0, EINVAL);
    // Private, as read-only as the user made it.
    const mode_t mode = readOnly_ ? st.st_mode & 0700 : 0600;
    // A writable file at 0644 becomes 0600; a read-only one at 0444 becomes 0400, as 0444 & 0700
    // keeps only the owner's bits.
    if ((st.st_mode & 0777) != mode) ::fchmod(file.Get(), mode);
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, a file removed since the check fails here instead of being made
    // anew. The empty file just created above opens as a new database.
    const int result = sqlite3_open_v2(
        path.c_str(), &db, readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually returns a handle even on failure. It holds the message and the code, so
        // both are copied before it is closed.
        const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
        const int code = db ? sqlite3_extended_errcode(db) : result;
        sqlite3_close(db);
        return OpenFailed(path + ": " + why, code, 0);
    }
    // SQLite opened the file by its name: still the one checked above,
    // never a link put in its place meanwhile.
    struct stat now {};
    // Device and inode identify the file; the descriptor is still open, so the inode number cannot
    // have passed to a new file.
    if (::lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
        sqlite3_close(db);
        return OpenFailed(path + ": replaced while it was opened", 0, ELOOP);
    }
    db_ = db;
    sqlite3_busy_timeout(db_, busyMs);
    sqlite3_extended_result_codes(db_, 1);
    return true;
}

void SqliteDb::SetBusyTimeout(int busyMs) {
    if (db_) sqlite3_busy_timeout(db_, busyMs);
}

void SqliteDb::Close() {
    // close_v2 accepts statements not yet finalized: the connection lingers until the last of them
    // is gone, so a SqliteStatement may outlive this object.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool SqliteDb::Execute(const std::string& sql) {
    return db_ && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStatement SqliteDb::Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in the text is compiled. Text with nothing to run, such as a lone
    // comment, succeeds with a null statement and so is invalid too.
    if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement,
                                   nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return {};
    }
    return SqliteStatement(statement, db_);
}

int64_t SqliteDb::LastInsertId() const {
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int SqliteDb::Changes() const {
    return db_ ? sqlite3_changes(db_) : 0;
}

std::optional<int> SqliteDb::UserVersion() {
    SqliteStatement query = Prepare("PRAGMA user_version");
    // nullopt means the version could not be read; a new database gives 0.
    if (!query.Step() || !query.HasRow()) return std::nullopt;
    return static_cast<int>(query.Integer(0));
}

bool SqliteDb::SetUserVersion(int version) {
    return Execute("PRAGMA user_version = " + std::to_string(version));
}

std::string SqliteDb::Error() const {
    if (!openError_.empty()) return openError_;
    return db_ ? sqlite3_errmsg(db_) : "the database is not open";
}

int SqliteDb::ErrorCode() const {
    if (!openError_.empty()) return openCode_;
    return db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE;
}

SqliteErrorKind SqliteDb::ErrorKind() const {
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5,
    // SQLITE_BUSY. An Open that failed before SQLite saw the file has code 0 and gives None;
    // OpenErrno explains that one.
    switch (ErrorCode() & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return SqliteErrorKind::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SqliteErrorKind::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return SqliteErrorKind::Broken;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_IOERR:
        return SqliteErrorKind::Refused;
    default:
        return SqliteErrorKind::Other;
    }
}

SqliteTransaction::SqliteTransaction(SqliteDb& db) : db_(db) {
    // Fails when this connection already has a transaction open, or when the write lock stays
    // taken past the busy time-out. Check Began before writing, as nothing is rolled back here
    // otherwise.
    began_ = db_.Execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (began_ && !done_) db_.Execute("ROLLBACK");
}

bool SqliteTransaction::Commit() {
    if (!began_ || done_) return false;
    // A failed COMMIT leaves done_ false, so it can be tried again; if it is not, the destructor
    // rolls back.
    done_ = db_.Execute("COMMIT");
    return done_;
}

} // namespace korvi
