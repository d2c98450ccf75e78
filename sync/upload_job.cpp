/*
 * Runs the upload on the calling thread, folds its outcome into the caller's result and then asks
 * for the home summary, while a cancel reaches it through a shared flag and event.
 */
#include "sync/upload_job.h"

namespace korvi {

void TakeUploadResult(const AnalysisUploadResult& sent, SyncResult& result) {
    result.upload = sent.outcome;
    result.putAwayProblem = sent.putAwayProblem;
    result.notSentProblem = sent.notSentProblem;
    result.notSentPath = sent.notSentPath;
    result.filesSent = sent.filesSent;
    result.cutOff = sent.cutOff;
    // Set but never cleared, so a problem already in the result survives an upload that had none.
    if (sent.folderBusy) result.dataFolderBusy = true;
    if (!sent.lockProblem.empty()) result.lockProblem = sent.lockProblem;
}

void RunUploadSteps(const UploadRequest& request, const std::atomic<bool>& cancel, Event* abort,
                    SyncObserver& observer, SyncResult& result) {
    const AnalysisUploadResult sent = UploadForAnalysis(request.upload, cancel, abort, observer);
    TakeUploadResult(sent, result);
    // An empty requestHome is skipped, as calling it would throw.
    if (result.upload == UploadOutcome::Analysed && request.upload.session.IsLoggedIn() &&
        request.requestHome && !cancel)
        request.requestHome();
}

SyncResult UploadJob::Run(SyncObserver& observer) {
    SyncResult result;
    RunUploadSteps(request_, cancel_, &abort_, observer, result);
    result.cancelled = cancel_;
    observer.OnFinished(result);
    return result;
}

void UploadJob::Cancel() {
    // The flag goes first, so whoever the event wakes already finds it set.
    cancel_ = true;
    abort_.Set();
}

} // namespace korvi
