#include "sync/sync_job.h"

#include "dock/ring_link.h"
#include "dock/ring_session.h"
#include "platform/unicode.h"
#include "shell/data_lock.h"
#include "shell/paths.h"
#include "sync/journal_placer.h"
#include "sync/last_sync_record.h"
#include "sync/ring_steps.h"
#include "sync/upload_job.h"

#include <cstring>
#include <ctime>
#include <optional>

namespace korvi {

namespace {

class SyncTask : public Task {
public:
    SyncTask(std::shared_ptr<SyncJob> job, std::shared_ptr<SyncObserver> observer)
        : job_(std::move(job)), observer_(std::move(observer)) {}
    int Run(TaskQueue&) override {
        if (job_ && observer_) job_->Run(*observer_);
        return 1;
    }

private:
    std::shared_ptr<SyncJob> job_;
    std::shared_ptr<SyncObserver> observer_;
};

} // namespace

SyncResult SyncJob::Run(SyncObserver& reports) {
    LastStatusKeeper observer(reports);
    SyncResult result;
    RingLink ring(request_.devicePath);
    const std::string dataFolder = request_.dataFolder.empty() ? DataPath() : request_.dataFolder;
    // One program at a time changes the data folder: another one's step
    // (the window's, korvi-cli's, watch's) is waited for, and said. Each
    // step holds the lock only while it changes the folder or the journal,
    // never across the ring's transfer or a request to the service.
    const auto waiting = [&observer] { observer.OnStatus({SyncStage::WaitingForOtherSync}); };
    FileLock lock, ringLock;
    bool ringAsked = false, stopSent = false;
    FileLock::Result locked =
        cancel_ ? FileLock::Result::Cancelled
                : LockDataFolder(lock, dataFolder, waiting, &cancel_, request_.lockWaitMs);
    lock.Unlock(); // the folder can be had: each step takes it again
    int lockError = lock.Error();
    // Another program's ring steps on this folder's ring are waited for.
    if (locked == FileLock::Result::Locked) {
        locked = LockRingSteps(ringLock, dataFolder, waiting, &cancel_, request_.lockWaitMs);
        lockError = ringLock.Error();
    }
    if (locked == FileLock::Result::TimedOut) {
        result.dataFolderBusy = true;
        observer.OnStatus({SyncStage::OtherSyncTooLong});
        observer.OnLog(SyncStatusText({SyncStage::OtherSyncTooLong}));
    } else if (locked == FileLock::Result::Failed) {
        SyncStatus status{SyncStage::FolderNotLockable};
        status.folder = dataFolder;
        status.detail = std::strerror(lockError);
        result.lockProblem = status.detail;
        observer.OnStatus(status);
        observer.OnLog(SyncStatusText(status));
    } else if (locked == FileLock::Result::Locked) {
        // The dock's port is opened once for every ring step, and held to
        // the stop a cancel sends; another program's hold of it is waited
        // for, and said.
        DockWait dockWait;
        dockWait.waitMs = request_.dockWaitMs;
        dockWait.cancel = &cancel_;
        dockWait.waiting = [&observer](const std::vector<NodeHolder>& holders) {
            SyncStatus status{SyncStage::WaitingForDock};
            status.detail = WideToUtf8(HoldersText(holders));
            observer.OnStatus(status);
        };
        std::optional<RingSession> session;
        session.emplace(ring, dockWait);
        RingStepResults steps;
        if (session->Opened()) {
            ringAsked = true; // a job cancelled before it began leaves the ring alone
            auto placing = std::make_shared<PlacerState>();
            ring.placer =
                MakeJournalPlacer({dataFolder, &cancel_, request_.lockWaitMs, waiting}, placing);
            steps = RunRingSteps(ring, request_.alarms, cancel_, observer, dataFolder,
                                 request_.mostFiles);
            ring.placer = nullptr;
            if (placing->folderBusy) result.dataFolderBusy = true;
            if (!placing->lockProblem.empty()) result.lockProblem = placing->lockProblem;
            if (!placing->journalProblem.empty())
                observer.OnLog(
                    Utf8ToWide("the journal could not be written: " + placing->journalProblem));
        } else if (!session->Open().cancelled) {
            // No step can run: each is said to have failed to open the port.
            const DockOpen& open = session->Open();
            steps = PortNotOpened(open.error, observer);
            result.dockHolders = HoldersText(open.holders);
            if (open.access == PortAccess::Busy) {
                SyncStatus status{SyncStage::DockHeldTooLong};
                status.detail = WideToUtf8(result.dockHolders);
                observer.OnStatus(status);
                observer.OnLog(SyncStatusText(status));
            }
        }
        result.time = steps.time;
        result.alarms = steps.alarms;
        result.data = steps.data;
        result.dataFile = steps.lastFile;
        result.filesPulled = steps.files;
        result.filesKnown = steps.known;
        result.acksUnanswered = steps.acksUnanswered;
        result.ringKeepsOffering = steps.ringKeepsOffering;
        result.filesRemainOnRing = steps.filesRemainOnRing;
        result.alarmsUnreadable = steps.alarmsUnreadable;
        result.openError = steps.openError;
        result.storeFailedIn = steps.storeFailedIn;
        result.storeFailure = steps.storeFailure;
        result.ringInBootLoader = steps.bootLoader;
        if (!steps.lineReaders.empty()) {
            result.dockHolders = steps.lineReaders;
            result.repliesReadElsewhere = true;
        }

        if (cancel_) {
            // The ring may still be sending: told to stop before anything
            // else, and before the ring is another program's. Nothing more
            // is asked of it after a cancel.
            if (ringAsked) ring.StopTransfer();
            stopSent = true;
            result.upload = UploadOutcome::Cancelled;
        }
        session.reset(); // the port goes, its last request sent out first
        ringLock.Unlock();
        if (!cancel_) {
            UploadRequest upload{{request_.session, request_.serverBaseUrl, request_.dataFolder,
                                  request_.uploadTimeoutMs, request_.lockWaitMs,
                                  // The download's failure is what the user must
                                  // read, not "no data".
                                  steps.data == DOCK_OK || steps.data == DOCK_NO_DATA},
                                 request_.requestHome};
            RunUploadSteps(upload, cancel_, &abort_, observer, result);
        }
    }

    if (cancel_) {
        if (ringAsked && !stopSent) ring.StopTransfer();
        result.cancelled = true;
    } else if (request_.finishDelayMs > 0) {
        abort_.WaitFor(request_.finishDelayMs); // a cancel ends the pause
        result.cancelled = cancel_;
    }
    // Every program's sync of the folder leaves its end in sight for the next.
    RecordSyncEnd(result, observer.LastStatus(), std::time(nullptr), dataFolder);
    observer.OnFinished(result);
    return result;
}

void SyncJob::Cancel() {
    cancel_ = true;
    abort_.Set();
}

std::unique_ptr<Task> MakeSyncTask(std::shared_ptr<SyncJob> job,
                                   std::shared_ptr<SyncObserver> observer) {
    return std::make_unique<SyncTask>(std::move(job), std::move(observer));
}

} // namespace korvi
