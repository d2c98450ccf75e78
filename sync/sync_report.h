// How a sync reports: a typed observer that the window carries over to its
// own thread and korvi-cli prints. The sync speaks in stages and result
// codes; SyncStatusText turns a status into the words the user reads.
#pragma once

#include "cloud/net_failure.h"
#include "dock/dock_result.h"

#include <cstdint>
#include <string>

namespace korvi {

// What the status line says while a sync runs.
enum class SyncStage {
    SyncingTime,
    SyncingAlarms,
    SyncingData,
    DataFailed, // with the download's result code
    NoDataToAnalyse,
    Analysing,
    Analysed,
    AnalysisFailed,
    WaitingForOtherSync,  // another program holds the data folder
    OtherSyncTooLong,     // ... for longer than a sync waits: this one gave up
    FolderNotLockable,    // the data folder's lock cannot be taken (detail: folder and why)
    DataPulled,           // files: how many this sync pulled; bytes: their size
    NotPutAway,           // analysed, but a confirmed file could not be archived or
                          // deleted (detail: why); it is never sent again
    DataNotSent,          // a data file could not be read, or the upload's archive
                          // not written (detail: why); it stays for the next sync
    RingKeepsOffering,    // the ring offered a file again that it was told is stored
    FilesRemainOnRing,    // files: pulled; the sync's bound was reached, more wait
    AlarmsUnreadable,     // a stored alarm cannot be read (detail: which): the ring's
                          // alarms were left as they are
    WaitingForDock,       // another program holds the dock's port (detail: who)
    DockHeldTooLong,      // ... for longer than a sync waits (detail: who)
    RingInBootLoader,     // the ring answers as its boot loader: nothing was asked of it
    RepliesReadElsewhere, // no reply, and another program has the port open (detail: who)
};

struct SyncStatus {
    SyncStage stage = SyncStage::SyncingTime;
    int code = DOCK_OK;      // DataFailed: the dock result
    int file = 0;            // SyncingData, DataFailed: the file's place in the sync (from 1)
    int files = 0;           // DataPulled
    int64_t bytes = 0;       // DataPulled
    std::string folder = {}; // DataFailed: the folder a file could not be stored in
    std::string detail = {}; // why (DataFailed with a folder, FolderNotLockable, NotPutAway,
                             // DataNotSent, AnalysisFailed when the request failed)
};

std::wstring SyncStatusText(const SyncStatus& status);

// PutAwayFailed: the service took the files, but one could not be archived
// or deleted here (it stays on disk, never sent again). NotSent: a file
// could not be read, or the upload's archive not written: it was not sent
// (the others may have been), and stays for the next sync.
enum class UploadOutcome { NotRun, Analysed, NoData, Failed, Cancelled, PutAwayFailed, NotSent };

struct SyncResult {
    int time = DOCK_OK;
    int alarms = DOCK_OK;
    int data = DOCK_OK;
    UploadOutcome upload = UploadOutcome::NotRun;
    bool cancelled = false;
    std::string dataFile;           // the last data file this sync pulled, if any
    int filesPulled = 0;            // every file this sync stored: distinct contents, new here
    int filesKnown = 0;             // files the ring gave that were here already (kept once)
    int acksUnanswered = 0;         // acknowledgements the ring did not answer
    bool ringKeepsOffering = false; // the ring gave one file twice in this sync
    bool filesRemainOnRing = false; // the sync's bound stopped the data step
    // The stored alarms that cannot be read ("2", "1, 3"): no alarm step ran.
    std::string alarmsUnreadable;
    int filesSent = 0; // files the service confirmed
    int cutOff = 0;    // files of an upload a killed program left, sent again
    // A ring step found the dock's port closed to it: the errno of the open.
    int openError = 0;
    // Who held the port (openError EBUSY), or had it open when the ring's
    // replies did not come; empty when nobody could be seen.
    std::wstring dockHolders;
    bool repliesReadElsewhere = false;
    // The ring answered as its boot loader: only an update repairs it.
    bool ringInBootLoader = false;
    // The data step could not store a file: the folder and why.
    std::string storeFailedIn, storeFailure;
    // Another program held the data folder for longer than the sync waits,
    // or its lock could not be taken (lockProblem tells why): nothing ran.
    bool dataFolderBusy = false;
    std::string lockProblem;
    // Why a confirmed file could not be put away (UploadOutcome::PutAwayFailed).
    std::string putAwayProblem;
    // Why a data file was not sent, and the file or archive it is about
    // (UploadOutcome::NotSent).
    std::string notSentProblem, notSentPath;

    // No data on the ring is not a failure.
    bool RingStepsSucceeded() const {
        return time == DOCK_OK && alarms == DOCK_OK && (data == DOCK_OK || data == DOCK_NO_DATA);
    }
    // Nothing to analyse is not a failure either.
    bool Succeeded() const {
        return !cancelled && !dataFolderBusy && lockProblem.empty() && RingStepsSucceeded() &&
               (upload == UploadOutcome::Analysed || upload == UploadOutcome::NoData);
    }
};

// Called on the thread that runs the sync (the background worker). Every
// method has an empty default, so an observer takes only what it shows.
class SyncObserver {
public:
    virtual ~SyncObserver() = default;
    // The status line changes.
    virtual void OnStatus(const SyncStatus& /*status*/) {}
    // A line for the program's log (never holds the token).
    virtual void OnLog(const std::wstring& /*line*/) {}
    // Bytes of the data file received so far, and expected (0 until known);
    // the file's place in the sync is that of the last SyncingData status.
    virtual void OnProgress(int64_t /*done*/, int64_t /*total*/) {}
    // Bytes of the upload sent so far, and its size. Called on the upload's
    // network thread while the sync waits for the reply.
    virtual void OnUploadProgress(int64_t /*sent*/, int64_t /*total*/) {}
    // The service refused the sign-in.
    virtual void OnTokenInvalid() {}
    // The upload's request failed: what it came to (no address, no sign-in
    // in it).
    virtual void OnServiceFailed(const NetOutcome& /*why*/) {}
    // The sync has ended (also after a cancel, with result.cancelled set).
    virtual void OnFinished(const SyncResult& /*result*/) {}
};

} // namespace korvi
