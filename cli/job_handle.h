// The job of one run (a sync or an upload) made on the work's thread once
// the session is loaded, cancelled by a signal whether it has begun or not.
#pragma once

#include <mutex>

namespace korvi {

template <typename Job> class JobHandle {
public:
    // False when the cancel came first: then the job must not run.
    bool Begin(Job& job) {
        std::lock_guard<std::mutex> guard(lock_);
        job_ = &job;
        return !cancelled_;
    }
    void End() {
        std::lock_guard<std::mutex> guard(lock_);
        job_ = nullptr;
    }
    void Cancel() {
        std::lock_guard<std::mutex> guard(lock_);
        cancelled_ = true;
        if (job_) job_->Cancel();
    }
    bool Cancelled() {
        std::lock_guard<std::mutex> guard(lock_);
        return cancelled_;
    }

private:
    std::mutex lock_;
    Job* job_ = nullptr;
    bool cancelled_ = false;
};

} // namespace korvi
