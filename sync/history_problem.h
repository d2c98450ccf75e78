// Why the history of home summaries could not be read or written, as a
// cause the user can act on: each has a fix of its own.
#pragma once

#include <string>

namespace korvi {

class SqliteDb;

enum class HistoryFault {
    None,
    Busy,     // another program holds its write lock
    Broken,   // not a database, or a damaged one
    Newer,    // of a schema a newer korvi wrote
    ReadOnly, // this user may read it but not write it (or not its folder)
    NoAccess, // this user may not even read it (or reach its folder)
    Other,    // anything else: SQLite's or the system's message says what
};

struct HistoryProblem {
    HistoryFault fault = HistoryFault::None;
    std::string path;    // history.db, or the folder that refuses
    std::string message; // what failed, with SQLite's or the system's words
    std::string detail;  // those words alone
    // ReadOnly and NoAccess: the owner and permission bits of path.
    std::string owner;
    unsigned mode = 0;
    bool Failed() const { return fault != HistoryFault::None; }
};

// The name scripts read: "busy", "broken", "newer", "read-only",
// "no-access", "other" ("" for None).
const char* HistoryFaultName(HistoryFault fault);

// The problem of db's last failure on the file at path; what: the step
// that failed ("cannot record a summary").
HistoryProblem ProblemOf(const SqliteDb& db, const std::string& path, const std::string& what);

// "0400" for permission bits.
std::string OctalMode(unsigned mode);

// The cause as the user reads it (HistoryCause... of the user texts).
std::wstring HistoryCauseText(const HistoryProblem& problem);

} // namespace korvi
