// The analysis upload, the second half of a sync: the ring's data files
// waiting in the journal are zipped ten at a time, posted to "/upload2" as
// multipart form data, and the files the service confirms are archived and
// deleted, batch after batch, until every file is confirmed or a batch
// fails.
#pragma once

#include "cloud/service_wait.h"
#include "platform/event.h"
#include "shell/data_lock.h"
#include "shell/settings.h"
#include "sync/sync_report.h"

#include <atomic>
#include <string>

namespace korvi {

// Files in one upload, as the service takes them.
inline constexpr int kFilesPerUpload = 10;

struct AnalysisUploadRequest {
    LoginSession session;
    std::string serverBaseUrl;
    std::string dataFolder; // DataPath() when empty
    long timeoutMs = ServiceWaitMs();
    // How long another program's step on the data folder is waited for.
    int lockWaitMs = kDataLockWaitMs;
    // Says "没有数据可分析" when there is nothing to send; a sync whose
    // download failed keeps that failure on the status line instead.
    bool sayNoData = true;
};

struct AnalysisUploadResult {
    UploadOutcome outcome = UploadOutcome::NotRun;
    int filesSent = 0;
    std::string putAwayProblem; // PutAwayFailed: why
    std::string notSentProblem; // NotSent: why (the first file or archive)
    std::string notSentPath;    // NotSent: that file, or the archive
    // Another program held the data folder too long, or its lock could not
    // be taken (why): the upload stopped there.
    bool folderBusy = false;
    std::string lockProblem;
    int cutOff = 0; // files of an upload a killed program left, sent again
};

// Runs on the worker thread with an HTTP client of its own. Does nothing when
// cancel is set; abort (when given) ends the wait for the service at once.
// Takes the data folder's lock for each of its journal steps, never across
// a request.
AnalysisUploadResult UploadForAnalysis(const AnalysisUploadRequest& request,
                                       const std::atomic<bool>& cancel, Event* abort,
                                       SyncObserver& observer);

// The outcome alone.
UploadOutcome RunAnalysisUpload(const AnalysisUploadRequest& request,
                                const std::atomic<bool>& cancel, Event* abort,
                                SyncObserver& observer);

} // namespace korvi
