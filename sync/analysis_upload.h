// The analysis upload, the second half of a sync: up to ten of the ring's
// data files of one device folder are zipped, posted to "/upload2" as
// multipart form data, and the files the service confirms are deleted.
#pragma once

#include "platform/event.h"
#include "shell/settings.h"
#include "sync/sync_report.h"

#include <atomic>
#include <string>

namespace korvi {

struct AnalysisUploadRequest {
    LoginSession session;
    std::string serverBaseUrl;
    std::string dataFolder; // DataPath() when empty
    long timeoutMs = 180000;
};

// Runs on the worker thread with an HTTP client of its own. Does nothing when
// cancel is set; abort (when given) ends the wait for the service at once.
UploadOutcome RunAnalysisUpload(const AnalysisUploadRequest& request,
                                const std::atomic<bool>& cancel, Event* abort,
                                SyncObserver& observer);

} // namespace korvi
