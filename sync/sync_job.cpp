#include "sync/sync_job.h"

#include "dock/ring_link.h"
#include "sync/analysis_upload.h"
#include "sync/ring_steps.h"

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
    const bool ringAsked = !cancel_; // a job cancelled before it began leaves the ring alone
    if (ringAsked) {
        RingStepResults steps =
            RunRingSteps(ring, request_.alarms, cancel_, observer, request_.dataFolder);
        result.time = steps.time;
        result.alarms = steps.alarms;
        result.data = steps.data;
        result.dataFile = ring.lastDataFile;
        result.openError = steps.openError;
    }

    AnalysisUploadRequest upload;
    upload.session = request_.session;
    upload.serverBaseUrl = request_.serverBaseUrl;
    upload.dataFolder = request_.dataFolder;
    upload.timeoutMs = request_.uploadTimeoutMs;
    result.upload = RunAnalysisUpload(upload, cancel_, &abort_, observer);
    if (result.upload == UploadOutcome::Analysed && request_.session.IsLoggedIn() &&
        request_.requestHome && !cancel_)
        request_.requestHome();

    if (cancel_) {
        // The ring may still be sending: tell it to stop.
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
