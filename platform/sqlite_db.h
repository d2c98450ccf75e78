// A thin wrapper of SQLite: a database handle and prepared statements, each
// closed with its object on every path. Results are booleans and the
// database's own message; nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace korvi {

class SqliteDb;

// The kind of the last error, as SQLite's result code tells it.
enum class SqliteErrorKind {
    None,
    Busy,    // another connection holds the lock it needed
    Broken,  // not a database, or a damaged one
    Refused, // could not be written or opened: permissions, a read-only
             // file or file system, or another input/output error
    Other,
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool IsValid() const { return statement_ != nullptr; }

    // Parameters count from 1, as SQLite's do. Text is taken as bytes.
    bool Bind(int index, std::string_view text);
    bool Bind(int index, int64_t number);
    bool Bind(int index, std::optional<double> number); // nullopt binds NULL

    // Runs the statement one step: true with a row to read (HasRow), true
    // without one when it has run to its end, false on an error.
    bool Step();
    bool HasRow() const { return hasRow_; }
    // Runs it to its end.
    bool Run();
    // Ready to run again with new parameters.
    void Reset();

    // Columns count from 0. NULL reads as empty text, 0 or nullopt.
    std::string Text(int column) const;
    int64_t Integer(int column) const;
    std::optional<double> Number(int column) const;

private:
    friend class SqliteDb;
    SqliteStatement(sqlite3_stmt* statement, sqlite3* db) : statement_(statement), db_(db) {}

    sqlite3_stmt* statement_ = nullptr;
    sqlite3* db_ = nullptr;
    bool hasRow_ = false;
};

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb() { Close(); }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens the database file at path, making it (mode 0600) when it is
    // missing; the file itself as a symbolic link is refused, links among
    // the folders above it are followed. A file this user may not write is
    // opened for reading only. Another connection, in this process or
    // another, that holds the database is waited for up to busyMs at every
    // statement.
    bool Open(const std::string& path, int busyMs);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    // Opened for reading only: the file is not this user's to write.
    bool IsReadOnly() const { return readOnly_; }
    // How long each statement waits for another connection from now on.
    void SetBusyTimeout(int busyMs);

    // Runs statements that take no parameters and return no rows.
    bool Execute(const std::string& sql);
    // An invalid statement (check IsValid) when the text does not compile.
    SqliteStatement Prepare(const std::string& sql);

    // The rowid of the last row inserted, and the rows the last statement changed.
    int64_t LastInsertId() const;
    int Changes() const;

    // The number in "PRAGMA user_version": the file's schema version.
    std::optional<int> UserVersion();
    bool SetUserVersion(int version);

    // The last error's message, or why Open failed.
    std::string Error() const;
    // SQLite's extended result code of the last error (of Open's too), 0
    // when Open failed before SQLite saw the file; and its kind.
    int ErrorCode() const;
    SqliteErrorKind ErrorKind() const;
    // The system's errno when Open failed before SQLite saw the file, else 0.
    int OpenErrno() const { return openErrno_; }
    sqlite3* Handle() const { return db_; }

private:
    bool OpenFailed(const std::string& message, int code, int systemErrno);

    sqlite3* db_ = nullptr;
    std::string openError_;
    int openCode_ = 0;
    int openErrno_ = 0;
    bool readOnly_ = false;
};

// A write transaction (BEGIN IMMEDIATE: the write lock is taken at once, so
// two writers never deadlock); rolled back unless Commit succeeded.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    bool Began() const { return began_; }
    bool Commit();

private:
    SqliteDb& db_;
    bool began_ = false;
    bool done_ = false;
};

} // namespace korvi
