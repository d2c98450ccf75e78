// The background worker: one thread running queued tasks one at a time, in
// the order they were queued. The queue owns every task from AddTask until
// it has run (or was dropped) and then deletes it.
#pragma once

#include "platform/event.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace korvi {

class TaskQueue;

// Codes passed to Task::OnComplete.
enum TaskCompletion {
    kTaskRunFailed = 1, // Run returned 0
    kTaskDropped = 2,   // still queued when the queue was stopped
    kTaskRunSucceeded = 3,
};

inline constexpr int kDefaultTaskPriority = 0x10000;

class Task {
public:
    virtual ~Task() = default;
    // Does the work, on the worker thread.
    virtual int Run(TaskQueue& queue) = 0;
    virtual void OnComplete(TaskQueue& /*queue*/, int /*code*/) {}

    int sequence = 0;
    int priority = kDefaultTaskPriority; // smaller runs earlier
    std::atomic<int> cancelled{0};       // set before the task runs: dropped unrun
};

class TaskQueue {
public:
    TaskQueue();
    // Stops the worker if it runs and deletes every task still queued,
    // without running it.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Starts the worker thread; false when it already runs or cannot be made.
    bool Start();
    // Queues a task and returns its sequence number, counting from 1; 0 for
    // a null task. Wakes the worker if it runs. Any thread may queue.
    int AddTask(std::unique_ptr<Task> task);
    // Queues a function as a task.
    int AddFunction(std::function<void()> work);
    // Waits for the running task to finish, then drops the queued ones with
    // OnComplete(kTaskDropped). False when no worker runs. The queue can be
    // started again afterwards; sequence numbers restart at 1.
    bool Stop();

    bool IsRunning() const { return worker_.joinable(); }
    // Number of tasks waiting to run.
    size_t PendingCount() const;
    // True between Stop's request and the worker's end: a long task may look
    // at it to finish early.
    bool StopRequested() const { return stopRequest_ != 0; }

private:
    void WorkerLoop();

    std::atomic<int> stopRequest_{0};
    int nextSequence_ = 1;
    std::thread worker_;
    Event wake_;
    std::list<std::unique_ptr<Task>> queue_;
    mutable std::mutex lock_;
};

} // namespace korvi
