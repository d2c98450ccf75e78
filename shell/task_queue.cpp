#include "shell/task_queue.h"

#include <system_error>

namespace korvi {

TaskQueue::TaskQueue() = default;

TaskQueue::~TaskQueue() {
    Stop();
    std::list<IBaseTask*> left;
    {
        std::lock_guard<std::mutex> guard(lock_);
        left.swap(queue_);
    }
    for (IBaseTask* task : left)
        task->Release();
}

TaskQueue& TaskQueue::Instance() {
    static TaskQueue queue;
    return queue;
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

int TaskQueue::AddTask(IBaseTask* task) {
    if (!task) return 0;
    int sequence;
    bool running;
    {
        std::lock_guard<std::mutex> guard(lock_);
        task->AddRef();
        sequence = task->sequence = nextSequence_++;
        // Append, then move ahead of every task of a larger priority value:
        // equal priorities keep their queueing order.
        auto it = queue_.end();
        while (it != queue_.begin() && task->priority < (*std::prev(it))->priority)
            --it;
        queue_.insert(it, task);
        running = worker_.joinable();
    }
    if (running) wake_.Set();
    return sequence;
}

bool TaskQueue::Stop() {
    if (!worker_.joinable()) return false;
    stopRequest_ = 1;
    wake_.Set();
    worker_.join();

    std::list<IBaseTask*> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dropped.swap(queue_);
    }
    for (IBaseTask* task : dropped) {
        task->OnComplete(*this, kTaskDropped);
        task->Release();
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
            IBaseTask* task = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!queue_.empty()) {
                    task = queue_.front();
                    queue_.pop_front();
                }
            }
            if (!task) break;
            if (task->cancelled == 0) {
                int result = task->Run(*this);
                task->OnComplete(*this, result != 0 ? kTaskRunSucceeded : kTaskRunFailed);
            }
            task->Release();
        }
    }
}

} // namespace korvi
