// The analysis upload as a job of its own: what korvi-cli upload and
// watch's retry run, and the second half of every sync. It reports through
// the same observer and ends with the same typed result as a sync; the
// home summary is asked for after an analysis.
#pragma once

#include "platform/event.h"
#include "sync/analysis_upload.h"
#include "sync/sync_report.h"

#include <atomic>
#include <functional>
#include <string>

namespace korvi {

struct UploadRequest {
    AnalysisUploadRequest upload; // what is sent, where, and how long it is waited for
    // Asks for the home summary after a successful analysis (signed in only).
    std::function<void()> requestHome;
};

// The upload's part of a result: its outcome and why it stopped.
void TakeUploadResult(const AnalysisUploadResult& sent, SyncResult& result);

// Runs the upload steps, then the home summary: the sync's second half.
void RunUploadSteps(const UploadRequest& request, const std::atomic<bool>& cancel, Event* abort,
                    SyncObserver& observer, SyncResult& result);

class UploadJob {
public:
    explicit UploadJob(UploadRequest request) : request_(std::move(request)) {}

    // Runs the whole upload on the calling thread; the ring is not asked.
    SyncResult Run(SyncObserver& observer);
    // From any thread: the wait for the lock or the service ends.
    void Cancel();

private:
    UploadRequest request_;
    std::atomic<bool> cancel_{false};
    Event abort_{false, true};
};

} // namespace korvi
