// One sync, from the click to its end: the data folder's lock, the ring
// steps, the analysis upload, and the stop command to the ring after a
// cancel. A job owns everything it
// works with (its ring link, its HTTP client, its cancel flag), so whoever
// started it may go away while it winds down; it only reports through the
// observer it is run with.
#pragma once

#include "platform/event.h"
#include "cloud/service_wait.h"
#include "dock/ring_session.h"
#include "shell/data_lock.h"
#include "shell/settings.h"
#include "shell/task_queue.h"
#include "sync/sync_report.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace korvi {

struct SyncRequest {
    std::string devicePath; // the dock
    StoredAlarms alarms; // an unreadable one keeps the ring's alarms as they are
    LoginSession session;
    std::string serverBaseUrl;
    std::string dataFolder; // DataPath() when empty
    long uploadTimeoutMs = ServiceWaitMs();
    int finishDelayMs = 1000; // before the end is reported, as the sync button expects
    // How long another program's run on the data folder is waited for.
    int lockWaitMs = kDataLockWaitMs;
    // How long the ring steps wait for a dock another program holds.
    int dockWaitMs = kDockBusyWaitMs;
    // The most files one sync pulls: a ring that never says it is empty
    // ends there.
    int mostFiles = 500;
    // Asks for the home summary after a successful analysis (signed in only).
    std::function<void()> requestHome;
};

class SyncJob {
public:
    explicit SyncJob(SyncRequest request) : request_(std::move(request)) {}

    // Runs the whole sync on the calling thread (the background worker),
    // and records its end in the folder's setting.ini (shell/last_sync.h).
    SyncResult Run(SyncObserver& observer);
    // From any thread: the download stops between frames, a running upload
    // stops waiting for the service, nothing more is reported but the end.
    void Cancel();
    bool Cancelled() const { return cancel_; }

private:
    SyncRequest request_;
    std::atomic<bool> cancel_{false};
    Event abort_{false, true};
};

// The job as a task of the background worker.
std::unique_ptr<Task> MakeSyncTask(std::shared_ptr<SyncJob> job,
                                   std::shared_ptr<SyncObserver> observer);

} // namespace korvi
