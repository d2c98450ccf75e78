#include "sync/sync_job.h"

#include "dock/ring_link.h"
#include "shell/data_lock.h"
#include "shell/paths.h"
#include "sync/analysis_upload.h"
#include "sync/ring_steps.h"

#include <cstring>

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

SyncResult SyncJob::Run(SyncObserver& observer) {
    SyncResult result;
    RingLink ring(request_.devicePath);
    // One program at a time changes the data folder: another one's sync
    // (the window's, korvi-cli's, watch's) is waited for, and said.
    FileLock lock;
    bool ringAsked = false;
    const FileLock::Result locked =
        cancel_ ? FileLock::Result::Cancelled
                : LockDataFolder(
                      lock, request_.dataFolder,
                      [&observer] { observer.OnStatus({SyncStage::WaitingForOtherSync}); },
                      &cancel_, request_.lockWaitMs);
    if (locked == FileLock::Result::TimedOut) {
        result.dataFolderBusy = true;
        observer.OnStatus({SyncStage::OtherSyncTooLong});
        observer.OnLog(SyncStatusText({SyncStage::OtherSyncTooLong}));
    } else if (locked == FileLock::Result::Failed) {
        SyncStatus status{SyncStage::FolderNotLockable};
        status.folder = request_.dataFolder.empty() ? DataPath() : request_.dataFolder;
        status.detail = std::strerror(lock.Error());
        result.lockProblem = status.detail;
        observer.OnStatus(status);
        observer.OnLog(SyncStatusText(status));
    } else if (locked == FileLock::Result::Locked) {
        ringAsked = true; // a job cancelled before it began leaves the ring alone
        RingStepResults steps =
            RunRingSteps(ring, request_.alarms, cancel_, observer, request_.dataFolder);
        result.time = steps.time;
        result.alarms = steps.alarms;
        result.data = steps.data;
        result.dataFile = steps.lastFile;
        result.filesPulled = steps.files;
        result.openError = steps.openError;
        result.storeFailedIn = steps.storeFailedIn;
        result.storeFailure = steps.storeFailure;

        AnalysisUploadRequest upload;
        upload.session = request_.session;
        upload.serverBaseUrl = request_.serverBaseUrl;
        upload.dataFolder = request_.dataFolder;
        upload.timeoutMs = request_.uploadTimeoutMs;
        // The download's failure is what the user must read, not "no data".
        upload.sayNoData = steps.data == DOCK_OK || steps.data == DOCK_NO_DATA;
        const AnalysisUploadResult sent = UploadForAnalysis(upload, cancel_, &abort_, observer);
        result.upload = sent.outcome;
        result.putAwayProblem = sent.putAwayProblem;
        result.notSentProblem = sent.notSentProblem;
        result.notSentPath = sent.notSentPath;
    }
    lock.Unlock();
    if (result.upload == UploadOutcome::Analysed && request_.session.IsLoggedIn() &&
        request_.requestHome && !cancel_)
        request_.requestHome();

    if (cancel_) {
        // The ring may still be sending: tell it to stop. Nothing else is
        // asked of it after a cancel.
        if (ringAsked) ring.StopTransfer();
        result.cancelled = true;
    } else if (request_.finishDelayMs > 0) {
        abort_.WaitFor(request_.finishDelayMs); // a cancel ends the pause
        result.cancelled = cancel_;
    }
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
