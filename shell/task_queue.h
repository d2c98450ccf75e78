// The single background worker: one thread running queued tasks one at a time.
#pragma once

#include "platform/event.h"

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace korvi {

class MessageTarget;
class TaskQueue;

// Codes passed to IBaseTask::OnComplete.
enum TaskCompletion {
    kTaskRunFailed = 1, // Run returned 0
    kTaskDropped = 2,   // still queued when the queue was stopped
    kTaskRunSucceeded = 3,
};

inline constexpr int kDefaultTaskPriority = 0x10000;

class IBaseTask {
public:
    virtual ~IBaseTask() = default;
    // Does the work, on the worker thread.
    virtual int Run(TaskQueue& queue) = 0;
    virtual void OnComplete(TaskQueue& /*queue*/, int /*code*/) {}

    void AddRef() { refCount.fetch_add(1); }
    // Drops one reference and deletes the task when none is left.
    void Release() {
        if (refCount.fetch_sub(1) - 1 <= 0) delete this;
    }

    int sequence = 0;
    int kind = 0;
    int priority = kDefaultTaskPriority; // smaller runs earlier
    std::atomic<int> cancelled{0};       // set before the task runs: released unrun
    std::atomic<long> refCount{0};
    MessageTarget* target = nullptr;
    int taskId = 0;
};

class TaskQueue {
public:
    TaskQueue();
    // Stops the worker if it runs and releases every task still queued,
    // without running it.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Starts the worker thread; false when it already runs or cannot be made.
    bool Start();
    // Queues a task (the queue takes a reference) and returns its sequence
    // number, counting from 1; 0 for a null task. Wakes the worker if it runs.
    int AddTask(IBaseTask* task);
    // Waits for the running task to finish, then drops the queued ones with
    // OnComplete(kTaskDropped). False when no worker runs. The queue can be
    // started again afterwards; sequence numbers restart at 1.
    bool Stop();

    // Number of tasks waiting to run.
    size_t PendingCount() const;
    // True between Stop's request and the worker's end: a long task may look
    // at it to finish early.
    bool StopRequested() const { return stopRequest_ != 0; }

    // The process-wide queue.
    static TaskQueue& Instance();

private:
    void WorkerLoop();

    std::atomic<int> stopRequest_{0};
    int nextSequence_ = 1;
    std::thread worker_;
    Event wake_;
    std::list<IBaseTask*> queue_;
    mutable std::mutex lock_;
};

} // namespace korvi
