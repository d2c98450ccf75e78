#include "sync/journal_settle.h"

#include "platform/atomic_file.h"
#include "platform/process_scan.h"
#include "platform/sha256.h"
#include "platform/unicode.h"
#include "shell/crash_point.h"
#include "sync/data_archive.h"
#include "sync/upload_batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

std::string FilePath(const std::string& dataFolder, const JournalFile& file) {
    return dataFolder + file.device + "/" + file.name;
}

// Files on disk the journal has no row of (the program was killed between
// the file and its row, or an earlier version stored them): taken in by
// content.
void TakeInUnknownFiles(DataJournal& journal, const std::string& dataFolder, SyncObserver& observer,
                        SettleOutcome& out) {
    CollectedFiles files;
    CollectDataFiles(dataFolder, files);
    // One write for all: a crash before it leaves the files, taken in again.
    SqliteTransaction transaction(journal.Db());
    for (const auto& [device, entries] : files) {
        for (const DataFileEntry& entry : entries) {
            bool known = false;
            // A row of this name knows the file only while it is the one
            // stored (a row of an earlier file of the name does not).
            for (const JournalFile& row : journal.NamingFile(device, entry.fileName))
                known = known || (row.size == entry.size &&
                                  (row.inode == 0 || SameIdentity(entry.fullPath, row)));
            if (known) continue;
            const std::string sha = Sha256OfFile(entry.fullPath);
            if (sha.empty()) {
                out.unreadable.push_back({entry.fullPath, "cannot read " + entry.fullPath + ": " +
                                                              std::strerror(errno)});
                continue;
            }
            if (const auto row = journal.FindContent(device, sha)) {
                if (row->state != FileState::PutAway && row->name == entry.fileName) {
                    // Its own file, written again with the same bytes.
                    JournalFile now = *row;
                    if (NoteIdentity(entry.fullPath, now)) journal.NoteIdentityOf(now);
                    continue;
                }
                struct stat st {};
                if (row->state != FileState::PutAway &&
                    ::lstat(FilePath(dataFolder, *row).c_str(), &st) != 0) {
                    // The row's file went under this name: the row follows it.
                    journal.Rename(row->id, entry.fileName);
                    continue;
                }
                // The same bytes are in the journal under another name, or
                // went already: this copy is not sent again.
                if (::unlink(entry.fullPath.c_str()) == 0) {
                    SyncFolder(dataFolder + device);
                    observer.OnLog(
                        Utf8ToWide("clean (a copy of " + row->name + ")  " + entry.fullPath));
                }
                continue;
            }
            JournalFile added;
            added.device = device;
            added.sha256 = sha;
            added.size = entry.size;
            added.number = static_cast<uint32_t>(entry.number);
            added.name = entry.fileName;
            added.storedAt = static_cast<int64_t>(entry.lastWrite);
            NoteIdentity(entry.fullPath, added);
            journal.AddStored(added);
        }
    }
    if (transaction.Began()) transaction.Commit();
}

// The upload archives of programs that are gone (and the one name older
// versions used).
void RemoveStaleArchives(const std::string& dataFolder) {
    ::unlink((dataFolder + "upload.zip").c_str());
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dataFolder.c_str()), ::closedir);
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir.get())) {
        int pid = 0;
        long long n = 0;
        char tail[8] = {};
        if (std::sscanf(entry->d_name, "upload-%d-%lld.zi%1s", &pid, &n, tail) == 3 &&
            std::string(tail) == "p" && ProcessStartTime(pid) == 0)
            stale.push_back(dataFolder + entry->d_name);
    }
    for (const std::string& path : stale)
        ::unlink(path.c_str());
}

} // namespace

std::string UploadArchivePath(const std::string& dataFolder, long long n) {
    return dataFolder + "upload-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".zip";
}

std::string PutAwayConfirmed(DataJournal& journal, const std::string& dataFolder, bool keepArchive,
                             SyncObserver& observer) {
    std::string problem;
    // The rows learn what became of their files at the end, in one write:
    // a file gone before its row says so is found gone by the next run.
    std::vector<int64_t> gone;
    std::vector<std::pair<int64_t, std::string>> kept;
    auto stays = [&](int64_t id, const std::string& why) {
        kept.emplace_back(id, why);
        if (problem.empty()) problem = why;
    };
    std::set<std::string> deletedIn;
    for (const JournalFile& row : journal.InState(FileState::Confirmed)) {
        const std::string path = FilePath(dataFolder, row);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
            gone.push_back(row.id); // went already
            continue;
        }
        // The file as it was stored is the row's content; any other is
        // looked at byte by byte.
        const std::string sha = SameIdentity(path, row) ? row.sha256 : Sha256OfFile(path);
        if (sha.empty()) {
            stays(row.id, "cannot read " + path + ": " + std::strerror(errno));
            continue;
        }
        if (sha != row.sha256) {
            // The name holds a later file of the ring now: this row's file
            // went before, and the other one is not touched.
            gone.push_back(row.id);
            continue;
        }
        if (keepArchive) {
            // The day the file came home from the ring, not the day of the copy.
            const ArchiveCopy copy = ArchiveDataFile(dataFolder, row.device, path,
                                                     static_cast<std::time_t>(st.st_mtim.tv_sec));
            if (!copy.ok) {
                observer.OnLog(Utf8ToWide("kept (not archived: " + copy.reason + ")  " + path));
                stays(row.id, copy.reason);
                continue;
            }
            observer.OnLog(Utf8ToWide("archived  " + copy.path));
            CrashPoint("archived-before-the-delete");
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            const std::string why = "cannot delete " + path + ": " + std::strerror(errno);
            observer.OnLog(Utf8ToWide("kept (" + why + ")  " + path));
            stays(row.id, why);
            continue;
        }
        observer.OnLog(Utf8ToWide("clean  " + path));
        gone.push_back(row.id);
        deletedIn.insert(row.device);
    }
    // The deletes are kept before the rows forget the files.
    for (const std::string& device : deletedIn)
        SyncFolder(dataFolder + device);
    if (gone.empty() && kept.empty()) return problem;
    CrashPoint("unlinked-before-the-journal");
    SqliteTransaction transaction(journal.Db());
    bool written = transaction.Began();
    for (int64_t id : gone)
        written = written && journal.SetState(id, FileState::PutAway);
    for (const auto& [id, why] : kept)
        written = written && journal.NoteError(id, why);
    if ((!written || !transaction.Commit()) && problem.empty())
        problem = "cannot write the journal: " + journal.Db().Error();
    return problem;
}

SettleOutcome SettleJournal(DataJournal& journal, const std::string& dataFolder, bool keepArchive,
                            SyncObserver& observer) {
    SettleOutcome out;
    const auto inFlightHere = [&dataFolder](int64_t batch) {
        return BatchInFlightHere(dataFolder, batch);
    };
    for (const JournalFile& row : journal.ReleaseDeadBatches(inFlightHere)) {
        ++out.cutOff;
        observer.OnLog(
            Utf8ToWide("sent again (its upload was cut off)  " + FilePath(dataFolder, row)));
    }
    TakeInUnknownFiles(journal, dataFolder, observer, out);
    std::sort(out.unreadable.begin(), out.unreadable.end(),
              [](const ZipProblems::LeftOut& a, const ZipProblems::LeftOut& b) {
                  return a.path < b.path;
              });
    // Rows whose file is gone before it was sent: nothing is left to send.
    for (const JournalFile& row : journal.InState(FileState::Stored)) {
        struct stat st {};
        if (::lstat(FilePath(dataFolder, row).c_str(), &st) != 0 && errno == ENOENT) {
            observer.OnLog(Utf8ToWide("gone before it was sent  " + FilePath(dataFolder, row)));
            journal.Forget(row.id);
        }
    }
    out.putAwayProblem = PutAwayConfirmed(journal, dataFolder, keepArchive, observer);
    RemoveStaleArchives(dataFolder);
    return out;
}

} // namespace korvi
