/*
 * Runs queued tasks one after another on a single worker thread, smallest priority value first.
 * AddTask inserts under the lock and then signals wake_; WorkerLoop wakes, drains the queue and
 * waits again. Tasks may be queued before Start, which wakes the worker for them. Stop lets the
 * running task end, reports the waiting ones as dropped, and leaves the queue ready for another
 * Start.
 */
#include "shell/task_queue.h"

#include <system_error>

namespace korvi {

namespace {

class FunctionTask : public Task {
public:
    explicit FunctionTask(std::function<void()> work) : work_(std::move(work)) {}
    int Run(TaskQueue&) override {
        if (work_) work_();
        return 1;
    }

private:
    std::function<void()> work_;
};

} // namespace

TaskQueue::TaskQueue() = default;

// Stop does nothing when no worker was started, so tasks still queued then are destroyed here
// without an OnComplete call.
TaskQueue::~TaskQueue() {
    Stop();
    std::lock_guard<std::mutex> guard(lock_);
    queue_.clear(); // never run
}

bool TaskQueue::Start() {
    if (worker_.joinable()) return false;
    try {
        worker_ = std::thread(&TaskQueue::WorkerLoop, this);
    } catch (const std::system_error&) {
        return false;
    }
    // Tasks queued while no worker ran are waiting: let it find them.
    std::lock_guard<std::mutex> guard(lock_);
    if (!queue_.empty()) wake_.Set();
    return true;
}

int TaskQueue::AddTask(std::unique_ptr<Task> task) {
    if (!task) return 0;
    int sequence;
    bool running;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Copied now because the worker may already have run and destroyed the task by the time
        // this returns.
        sequence = task->sequence = nextSequence_++;
        // Append, then move ahead of every task of a larger priority value:
        // equal priorities keep their queueing order.
        auto it = queue_.end();
        // With priorities 1, 5, 5 queued, a new 3 goes before the first 5 and a new 5 goes last.
        while (it != queue_.begin() && task->priority < (*std::prev(it))->priority)
            --it;
        queue_.insert(it, std::move(task));
        running = worker_.joinable();
    }
    if (running) wake_.Set();
    return sequence;
}

int TaskQueue::AddFunction(std::function<void()> work) {
    return AddTask(std::make_unique<FunctionTask>(std::move(work)));
}

// Must not be called from a task: the worker would be joining itself.
bool TaskQueue::Stop() {
    if (!worker_.joinable()) return false;
    // Set before the wake, or the worker could wake, see no request and wait again while join
    // blocks.
    stopRequest_ = 1;
    wake_.Set();
    worker_.join();

    std::list<std::unique_ptr<Task>> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dropped.swap(queue_);
    }
    // Done without the lock, so OnComplete may call back into the queue.
    for (auto& task : dropped) {
        task->OnComplete(*this, kTaskDropped);
        task.reset();
    }

    std::lock_guard<std::mutex> guard(lock_);
    stopRequest_ = 0;
    nextSequence_ = 1;
    wake_.Reset();
    return true;
}

size_t TaskQueue::PendingCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size();
}

void TaskQueue::WorkerLoop() {
    for (;;) {
        wake_.Wait();
        if (stopRequest_) return;
        // One wake drains the whole queue; the stop request is looked at
        // between tasks, never during one.
        while (!stopRequest_) {
            std::unique_ptr<Task> task;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!queue_.empty()) {
                    task = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            if (!task) break;
            // A cancelled task is destroyed with neither Run nor OnComplete. Cancelling has no
            // effect here once Run has begun.
            if (task->cancelled == 0) {
                int result = task->Run(*this);
                task->OnComplete(*this, result != 0 ? kTaskRunSucceeded : kTaskRunFailed);
            }
        }
    }
}

} // namespace korvi
