/*
 * Turns a failed database call into a cause with a path, an owner and a mode. ProblemOf sorts the
 * failure by SQLite's error kind, the errno of the open and new permission checks on disk; the
 * text functions then word the result for scripts and for users. It reads the handle's last error
 * and the disk as it is now, so it belongs right after the failed call.
 */
#include "sync/history_problem.h"

#include "platform/atomic_file.h"
#include "platform/sqlite_db.h"
#include "platform/unicode.h"
#include "shell/user_texts.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

bool Refused(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// This user (not the real one of a set-id program) may not write path.
bool MayNotWrite(const std::string& path) {
    // A missing file fails with ENOENT, which is no refusal; only then is its folder the one to
    // ask about.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && Refused(errno);
}

// The owner and mode of path, or of the nearest folder above it this user
// may look at; that one becomes the problem's path.
void DescribeOwner(HistoryProblem& problem, std::string path) {
    // Climbs one folder at a time: if history.db cannot be looked at, its folder is tried, then
    // the one above. It ends at the root, at "." or where FolderOf gives the same path back,
    // leaving owner and mode unset.
    for (;;) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            // Null for a user id without an account, whose number is then shown. The entry lies in
            // storage the next lookup may overwrite, so the name is copied at once.
            const passwd* pw = ::getpwuid(st.st_uid);
            problem.path = path;
            problem.owner = pw ? pw->pw_name : std::to_string(st.st_uid);
            // Drops the file type bits: 0100644 becomes 0644.
            problem.mode = st.st_mode & 07777;
            return;
        }
        const std::string folder = FolderOf(path);
        if (folder == path || folder == "." || folder == "/") return;
        path = folder;
    }
}

} // namespace

const char* HistoryFaultName(HistoryFault fault) {
    switch (fault) {
    case HistoryFault::None:
        return "";
    case HistoryFault::Busy:
        return "busy";
    case HistoryFault::Broken:
        return "broken";
    case HistoryFault::Newer:
        return "newer";
    case HistoryFault::ReadOnly:
        return "read-only";
    case HistoryFault::NoAccess:
        return "no-access";
    case HistoryFault::Other:
        return "other";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // of a fault left out.
    return "other";
}

std::string OctalMode(unsigned mode) {
    char text[8];
    // The mask leaves at most four octal digits, so text has room for them and the terminator.
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

HistoryProblem ProblemOf(const SqliteDb& db, const std::string& path, const std::string& what) {
    HistoryProblem problem;
    problem.path = path;
    problem.detail = db.Error();
    problem.message = what.empty() ? problem.detail : what + ": " + problem.detail;
    const SqliteErrorKind kind = db.ErrorKind();
    const int openErrno = db.OpenErrno();
    // SQLite's own verdict comes first: a locked or damaged database is reported as such even if
    // its permissions would also refuse a write.
    if (kind == SqliteErrorKind::Busy) {
        problem.fault = HistoryFault::Busy;
    } else if (kind == SqliteErrorKind::Broken) {
        problem.fault = HistoryFault::Broken;
    } else if (openErrno == EACCES || openErrno == EPERM) {
        // Not even opened for reading: a file closed to this user, or one
        // that is missing in a folder this user may not write.
        struct stat st {};
        const bool exists = ::lstat(path.c_str(), &st) == 0;
        // errno is still that of lstat here. A missing history.db in a folder of mode 0555 gives
        // ENOENT, so ReadOnly; a folder that may not be searched gives EACCES, so NoAccess.
        problem.fault = exists || errno != ENOENT ? HistoryFault::NoAccess : HistoryFault::ReadOnly;
        DescribeOwner(problem, exists ? path : FolderOf(path));
    } else if (openErrno == EROFS ||
               (kind == SqliteErrorKind::Refused &&
                (db.IsReadOnly() || MayNotWrite(path) || MayNotWrite(FolderOf(path))))) {
        // The file, or the folder its journal is made in.
        problem.fault = HistoryFault::ReadOnly;
        // Blames the file when the file itself refuses, else the folder, so that the owner and
        // mode shown belong to what has to change.
        DescribeOwner(problem, db.IsReadOnly() || MayNotWrite(path) ? path : FolderOf(path));
    } else {
        problem.fault = HistoryFault::Other;
    }
    return problem;
}

std::wstring HistoryCauseText(const HistoryProblem& problem) {
    const std::wstring path = Utf8ToWide(problem.path);
    switch (problem.fault) {
    case HistoryFault::Busy:
        return FormatText(TextId::HistoryCauseBusy, {path});
    case HistoryFault::Broken:
        return FormatText(TextId::HistoryCauseBroken, {path, Utf8ToWide(problem.detail)});
    case HistoryFault::Newer:
        return FormatText(TextId::HistoryCauseNewer, {path});
    case HistoryFault::ReadOnly:
    case HistoryFault::NoAccess:
        return FormatText(problem.fault == HistoryFault::ReadOnly ? TextId::HistoryCauseReadOnly
                                                                  : TextId::HistoryCauseNoAccess,
                          {path, Utf8ToWide(problem.owner), Utf8ToWide(OctalMode(problem.mode))});
    case HistoryFault::None:
    case HistoryFault::Other:
        break;
    }
    // These have no wording of their own, so the whole message is shown, with the step that
    // failed.
    return FormatText(TextId::HistoryCauseOther, {Utf8ToWide(problem.message)});
}

} // namespace korvi
