// The sync button's side of a sync: starts a sync job on the background
// worker, cancels it, and carries its reports over to the window's thread as
// signals. Each click makes a job of its own; reports of a job that is no
// longer the current one (cancelled, then a new click) change nothing on
// screen. The job owns everything it works with, so the window may go while
// a cancelled job winds down.
#pragma once

#include "shell/task_queue.h"
#include "sync/sync_job.h"
#include "ui/ui_inbox.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace korvi {

class SyncController : public QObject {
    Q_OBJECT
public:
    explicit SyncController(TaskQueue& worker, QObject* parent = nullptr);
    // Cancels a running sync.
    ~SyncController() override;

    bool IsRunning() const { return running_; }
    // A job started here has not ended yet: the current one, or a cancelled
    // one winding down on the worker (it may still tell the ring to stop).
    bool HasUnfinishedJob() const { return unfinished_ > 0; }
    // Queues a sync on the worker, once waitForRing lets it; the caller has
    // checked the sign-in.
    void Start(SyncRequest request);
    // Runs its argument on this thread once the exchanges with the ring
    // queued before have ended; unset, the sync is queued at once. A step
    // that opened the port while another exchange holds it would fail.
    std::function<void(std::function<void()> then)> waitForRing;
    // The button returns at once; the job stops between frames, skips the
    // upload, tells the ring to stop and ends on the worker.
    void Cancel();

signals:
    void runningChanged(bool running);
    void statusChanged(const QString& text);
    void progressChanged(int percent);
    void tokenInvalid();
    void finished(const SyncResult& result);
    // Every job started here has ended, a cancelled one's stop request to
    // the ring included: HasUnfinishedJob() has just become false.
    void jobsEnded();

private:
    class Reports;
    void SetRunning(bool running);

    TaskQueue& worker_;
    std::shared_ptr<SyncJob> job_; // the current one
    bool running_ = false;
    int unfinished_ = 0; // jobs started whose end has not come back
    UiInbox inbox_;
};

} // namespace korvi
