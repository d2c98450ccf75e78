// Brings the journal and the data folder into line before files are sent,
// and puts away what the service confirmed. Runs under the data folder's
// lock, with the journal open; each step is safe to cut off at any
// instant, and the next run finishes it.
#pragma once

#include "cloud/upload_package.h"
#include "sync/data_journal.h"
#include "sync/sync_report.h"

#include <string>
#include <vector>

namespace korvi {

struct SettleOutcome {
    std::string putAwayProblem;                   // the first confirmed file that stayed, and why
    std::vector<ZipProblems::LeftOut> unreadable; // data files that could not be read
    int cutOff = 0; // files of uploads cut off (the program was killed): they go again
};

// Batches of programs that are gone go back to waiting; files on disk that
// the journal does not know are taken in (a copy of a content it knows is
// removed: it is kept once); confirmed files are put away; upload archives
// of programs that are gone are removed.
SettleOutcome SettleJournal(DataJournal& journal, const std::string& dataFolder, bool keepArchive,
                            SyncObserver& observer);

// Archives (when kept) and deletes the files of the confirmed rows: only
// the file that holds the row's content, and the row says so only once
// it is gone. The first reason one stayed; empty when all went.
std::string PutAwayConfirmed(DataJournal& journal, const std::string& dataFolder, bool keepArchive,
                             SyncObserver& observer);

// The upload archive of this process for a batch: "upload-<pid>-<n>.zip".
std::string UploadArchivePath(const std::string& dataFolder, long long n);

} // namespace korvi
