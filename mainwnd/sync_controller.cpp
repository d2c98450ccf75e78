#include "mainwnd/sync_controller.h"

#include "shell/log_file.h"
#include "shell/text.h"

#include <QPointer>

namespace korvi {

// A job's reports, from the worker to the window's thread. Log lines are
// written where they come from: the log is the record, whatever the window.
class SyncController::Reports : public SyncObserver {
public:
    Reports(SyncController* controller, std::shared_ptr<SyncJob> job, UiInbox inbox)
        : controller_(controller), job_(std::move(job)), inbox_(std::move(inbox)) {}

    void OnStatus(const SyncStatus& status) override {
        const QString text = QString::fromStdWString(SyncStatusText(status));
        Post([text](SyncController* c) { emit c->statusChanged(text); });
    }
    void OnLog(const std::wstring& line) override {
        LogFile::GetInstance().LogA("%s", WideToUtf8(line).c_str());
    }
    void OnProgress(int64_t done, int64_t total) override {
        // Until the file header has come the total is 0: an empty bar.
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
        Post([percent](SyncController* c) { emit c->progressChanged(percent); });
    }
    void OnTokenInvalid() override {
        inbox_.Post([c = controller_] { emit c->tokenInvalid(); });
    }
    void OnFinished(const SyncResult& result) override {
        // Every job's end is counted, a cancelled one's too; only the
        // current one's is shown.
        inbox_.Post([c = controller_, job = job_, result] {
            if (--c->unfinished_ == 0) emit c->jobsEnded();
            if (c->job_ != job) return;
            c->SetRunning(false);
            emit c->finished(result);
        });
    }

private:
    // Runs on the window's thread, only for the current job.
    template <class F> void Post(F work) {
        inbox_.Post([c = controller_, job = job_, work] {
            if (c->job_ == job) work(c);
        });
    }
    SyncController* controller_; // alive whenever the inbox delivers
    std::shared_ptr<SyncJob> job_;
    UiInbox inbox_;
};

SyncController::SyncController(TaskQueue& worker, QObject* parent)
    : QObject(parent), worker_(worker), inbox_(this) {}

SyncController::~SyncController() {
    if (job_) job_->Cancel();
}

void SyncController::SetRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    emit runningChanged(running);
}

void SyncController::Start(SyncRequest request) {
    if (job_) job_->Cancel(); // a cancelled one may still wind down
    job_ = std::make_shared<SyncJob>(std::move(request));
    ++unfinished_;
    // Queued even when cancelled meanwhile: it then leaves the ring alone
    // and only reports its end.
    auto queue = [self = QPointer<SyncController>(this), job = job_] {
        if (self)
            self->worker_.AddTask(
                MakeSyncTask(job, std::make_shared<Reports>(self.data(), job, self->inbox_)));
    };
    if (waitForRing)
        waitForRing(std::move(queue));
    else
        queue();
    SetRunning(true);
}

void SyncController::Cancel() {
    if (job_) job_->Cancel();
    job_.reset();
    SetRunning(false);
}

} // namespace korvi
