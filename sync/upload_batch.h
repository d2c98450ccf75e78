// One batch of the analysis upload: up to ten waiting files of one device,
// recorded in the journal before they are posted, and the service's answer
// matched against that record. The data folder's lock is held only to
// choose, to record and to take the answer in, never across the request.
#pragma once

#include "platform/event.h"
#include "sync/analysis_upload.h"
#include "sync/data_journal.h"

#include <atomic>
#include <set>
#include <string>

namespace korvi {

enum class BatchOutcome {
    Confirmed,        // the service took some of them
    NothingConfirmed, // it took none
    NothingWaiting,   // no file waits (or every one is in another program's upload)
    Failed,           // no usable reply
    Cancelled,
    AllLeftOut,     // no file of it could be read: nothing was sent
    TakenMeanwhile, // another program's upload took one of them first
    Busy,           // the data folder's lock could not be had
    ArchiveFailed,  // the archive could not be written: nothing was sent
    JournalFailed,  // the journal could not be written: nothing was sent
};

// What a run could not send: the files it left out (not tried again in
// this run), and the first reason with the path it is about.
struct NotSent {
    std::set<std::string> leftOut;
    std::string problem, path;
    void Note(const std::string& why, const std::string& about) {
        if (!problem.empty()) return;
        problem = why;
        path = about;
    }
};

struct BatchContext {
    const AnalysisUploadRequest& request;
    std::string dataFolder;
    DataJournal& journal;
    const std::atomic<bool>& cancel;
    Event* abort;
    SyncObserver& observer;
    NotSent& notSent;
    std::string lockProblem; // Busy: why, when the lock failed rather than waited too long
    bool folderBusy = false;
    std::string journalProblem;
    int filesSent = 0;
    bool analysing = false;    // the Analysing stage has been said
    long long batches = 0;     // of this run: the archive's names
    NetOutcome serviceFailure; // Failed: what the request came to, when it failed
};

// Runs one batch; takes the lock for each of its journal steps.
BatchOutcome SendNextBatch(BatchContext& context);

// Whether this process has the batch of that data folder under way now.
bool BatchInFlightHere(const std::string& dataFolder, int64_t batch);

} // namespace korvi
