/*
 * Drives the task queue with tasks that write each step of their life to a shared journal, then
 * compares the journal with the expected sequence. Tasks may be added before or after Start, and a
 * worker thread takes them one by one. Tests learn that the worker has got far enough through
 * events, usually one set when the last task is deleted. The tests also pin down how a task ends
 * when it is run, cancelled, dropped by Stop or left behind at destruction, since each leaves
 * different entries.
 */
#include "shell/task_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace korvi;

namespace {

// What the tasks did, in order, across threads.
struct Journal {
    void Add(std::string entry) {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so a test can compare it while the worker may still be
    // adding entries.
    std::vector<std::string> Entries() {
        std::lock_guard<std::mutex> guard(lock);
        return entries;
    }
    std::mutex lock;
    std::vector<std::string> entries;
};

// Journals its run, completion and deletion under its name. The journal is held by reference, so
// the tests declare it before the queue and it outlives any task the queue still owns.
class RecordingTask : public Task {
public:
    RecordingTask(std::string name, Journal& journal, int result = 1)
        : name_(std::move(name)), journal_(journal), result_(result) {}
    ~RecordingTask() override {
        journal_.Add(name_ + " deleted");
        // Set after the entry is added: a test woken by this event is sure to find "deleted" in
        // the journal.
        if (onDeleted) onDeleted->Set();
    }
    int Run(TaskQueue& queue) override {
        journal_.Add(name_ + " run");
        // The optional body runs on the thread that calls Run, after the "run" entry, and can hold
        // the task there while a test acts.
        if (body) body(queue);
        return result_;
    }
    void OnComplete(TaskQueue&, int code) override {
        journal_.Add(name_ + " complete " + std::to_string(code));
    }

    std::function<void(TaskQueue&)> body;
    Event* onDeleted = nullptr;

private:
    std::string name_;
    Journal& journal_;
    int result_;
};

// The entries of a task that ran, in order. Deletion comes last, after the completion call.
std::vector<std::string> Lifecycle(const std::string& name, int code) {
    return {name + " run", name + " complete " + std::to_string(code), name + " deleted"};
}

} // namespace

TEST(TaskQueue, RunsTasksInQueueOrderOneAtATime) {
    Journal journal;
    TaskQueue queue;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    Event lastDone;
    std::vector<std::string> expected;
    for (int i = 1; i <= 4; ++i) {
        auto task = std::make_unique<RecordingTask>("t" + std::to_string(i), journal);
        task->body = [&](TaskQueue&) {
            // fetch_add returns the value before the addition, so anything but 0 means another
            // task is inside its body. The yield gives such an overlap a chance to show.
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::yield();
            running.fetch_sub(1);
        };
        if (i == 4) task->onDeleted = &lastDone;
        // Queued before the worker exists: they wait for it.
        EXPECT_EQ(queue.AddTask(std::move(task)), i);
        auto steps = Lifecycle("t" + std::to_string(i), kTaskRunSucceeded);
        expected.insert(expected.end(), steps.begin(), steps.end());
    }
    // All four still wait, which shows that adding a task does not start a worker.
    EXPECT_EQ(queue.PendingCount(), 4u);
    ASSERT_TRUE(queue.Start());
    // The limit on the wait turns a stuck worker into a failed test instead of one that hangs.
    ASSERT_TRUE(lastDone.WaitFor(10000));
    EXPECT_EQ(journal.Entries(), expected);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(queue.Stop());
}

TEST(TaskQueue, SmallerPriorityGoesFirstAndEqualPrioritiesKeepTheirOrder) {
    Journal journal;
    TaskQueue queue;
    Event done;
    struct Case {
        const char* name;
        int priority;
    };
    // Everything is queued before Start, so the worker chooses from the full set. 5 comes first,
    // then a and c at 0x10000, then b and e at 0x20000, each pair in the order added.
    const Case cases[] = {{"a", 0x10000}, {"b", 0x20000}, {"c", 0x10000}, {"d", 5}, {"e", 0x20000}};
    for (const Case& c : cases) {
        auto task = std::make_unique<RecordingTask>(c.name, journal);
        task->priority = c.priority;
        queue.AddTask(std::move(task));
    }
    auto last = std::make_unique<RecordingTask>("last", journal);
    // The largest number here, so its deletion means that all the others have been handled.
    last->priority = 0x30000;
    last->onDeleted = &done;
    queue.AddTask(std::move(last));

    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(done.WaitFor(10000));
    std::vector<std::string> runs;
    // Keeps the "run" entries alone and strips the 4 characters of " run", leaving the names in
    // running order.
    for (const std::string& entry : journal.Entries())
        if (entry.ends_with(" run")) runs.push_back(entry.substr(0, entry.size() - 4));
    EXPECT_EQ(runs, (std::vector<std::string>{"d", "a", "c", "b", "e", "last"}));
    queue.Stop();
}

TEST(TaskQueue, TaskQueuedWhileAnotherRunsFollowsIt) {
    Journal journal;
    TaskQueue queue;
    ASSERT_TRUE(queue.Start());
    Event firstRunning, releaseFirst, secondDone;
    auto first = std::make_unique<RecordingTask>("first", journal);
    first->body = [&](TaskQueue&) {
        firstRunning.Set();
        releaseFirst.Wait();
    };
    queue.AddTask(std::move(first));
    // Waiting here makes sure the first task is inside Run before the second is queued; otherwise
    // both might simply have been waiting.
    ASSERT_TRUE(firstRunning.WaitFor(10000));
    auto second = std::make_unique<RecordingTask>("second", journal);
    second->onDeleted = &secondDone;
    EXPECT_EQ(queue.AddTask(std::move(second)), 2);
    releaseFirst.Set();
    ASSERT_TRUE(secondDone.WaitFor(10000));
    auto expected = Lifecycle("first", kTaskRunSucceeded);
    auto rest = Lifecycle("second", kTaskRunSucceeded);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(journal.Entries(), expected);
    queue.Stop();
}

TEST(TaskQueue, CompletionCodeFollowsRunResult) {
    Journal journal;
    TaskQueue queue;
    Event done;
    // The third argument is what Run returns: 1 must lead to the success code and 0 to the failure
    // code.
    queue.AddTask(std::make_unique<RecordingTask>("ok", journal, 1));
    auto failing = std::make_unique<RecordingTask>("failed", journal, 0);
    failing->onDeleted = &done;
    queue.AddTask(std::move(failing));
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(done.WaitFor(10000));
    auto expected = Lifecycle("ok", kTaskRunSucceeded);
    auto rest = Lifecycle("failed", kTaskRunFailed);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(journal.Entries(), expected);
    queue.Stop();
}

TEST(TaskQueue, StopWaitsForTheRunningTaskAndDropsTheQueuedOnes) {
    Journal journal;
    TaskQueue queue;
    ASSERT_TRUE(queue.Start());
    Event running;
    std::atomic<bool> runReturned{false};
    auto busy = std::make_unique<RecordingTask>("busy", journal);
    busy->body = [&](TaskQueue& q) {
        running.Set();
        // Keeps running until the stop request is seen, so Stop is called
        // while this task runs.
        while (!q.StopRequested())
            std::this_thread::yield();
        runReturned = true;
    };
    queue.AddTask(std::move(busy));
    ASSERT_TRUE(running.WaitFor(10000));
    // Added while the worker is held in the busy task, so these two cannot have started when Stop
    // is called.
    queue.AddTask(std::make_unique<RecordingTask>("queued1", journal));
    queue.AddTask(std::make_unique<RecordingTask>("queued2", journal));

    EXPECT_TRUE(queue.Stop());
    // Stop has returned, so the flag shows that it waited for the body to end and did not abandon
    // it.
    EXPECT_TRUE(runReturned);
    EXPECT_EQ(queue.PendingCount(), 0u);
    // The dropped tasks are told through OnComplete with code 2, but have no "run" entry. The busy
    // task keeps its normal sequence although the stop was requested during its run.
    EXPECT_EQ(journal.Entries(),
              (std::vector<std::string>{"busy run", "busy complete 3", "busy deleted",
                                        "queued1 complete 2", "queued1 deleted",
                                        "queued2 complete 2", "queued2 deleted"}));
}

TEST(TaskQueue, StartAndStopReportWhetherAWorkerExists) {
    Journal journal;
    TaskQueue queue;
    queue.AddTask(std::make_unique<RecordingTask>("waiting", journal));
    EXPECT_FALSE(queue.Stop()); // no worker: nothing changes
    EXPECT_EQ(queue.PendingCount(), 1u);
    EXPECT_TRUE(journal.Entries().empty());

    ASSERT_TRUE(queue.Start());
    EXPECT_FALSE(queue.Start()); // a second start makes no second thread
    // The waiting task may have run or been dropped by now, depending on timing, so its entries
    // are not checked here.
    EXPECT_TRUE(queue.Stop());
    EXPECT_FALSE(queue.Stop());
}

TEST(TaskQueue, SequenceNumbersRestartAfterStopAndTheQueueStartsAgain) {
    Journal journal;
    TaskQueue queue;
    ASSERT_TRUE(queue.Start());
    Event done;
    EXPECT_EQ(queue.AddTask(std::make_unique<RecordingTask>("a", journal)), 1);
    auto b = std::make_unique<RecordingTask>("b", journal);
    b->onDeleted = &done;
    EXPECT_EQ(queue.AddTask(std::move(b)), 2);
    ASSERT_TRUE(done.WaitFor(10000));
    EXPECT_TRUE(queue.Stop());

    // A null task is refused with 0 and uses up no number, as c still gets 1 below.
    EXPECT_EQ(queue.AddTask(nullptr), 0);
    ASSERT_TRUE(queue.Start());
    auto c = std::make_unique<RecordingTask>("c", journal);
    c->onDeleted = &done;
    EXPECT_EQ(queue.AddTask(std::move(c)), 1);
    // The same event serves both waits. The first must have left it reset, or this one would
    // return before c is deleted.
    ASSERT_TRUE(done.WaitFor(10000));
    EXPECT_EQ(journal.Entries().back(), "c deleted");
    queue.Stop();
}

TEST(TaskQueue, CancelledTaskIsReleasedWithoutRunning) {
    Journal journal;
    TaskQueue queue;
    Event done;
    auto cancelled = std::make_unique<RecordingTask>("cancelled", journal);
    cancelled->cancelled = 1;
    queue.AddTask(std::move(cancelled));
    auto after = std::make_unique<RecordingTask>("after", journal);
    after->onDeleted = &done;
    queue.AddTask(std::move(after));
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(done.WaitFor(10000));
    // A cancelled task is deleted without a completion call, unlike one dropped by Stop. It still
    // takes its turn, ahead of the task queued after it.
    auto expected = std::vector<std::string>{"cancelled deleted"};
    auto rest = Lifecycle("after", kTaskRunSucceeded);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(journal.Entries(), expected);
    queue.Stop();
}

TEST(TaskQueue, RunsFunctionsAsTasks) {
    Journal journal;
    TaskQueue queue;
    Event done;
    // Functions draw their numbers from the same call order, starting at 1.
    EXPECT_EQ(queue.AddFunction([&] { journal.Add("first"); }), 1);
    EXPECT_EQ(queue.AddFunction([&] {
        journal.Add("second");
        // Set after the journal entry, so the waiting test finds both entries.
        done.Set();
    }),
              2);
    ASSERT_TRUE(queue.Start());
    ASSERT_TRUE(done.WaitFor(10000));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"first", "second"}));
    queue.Stop();
}

TEST(TaskQueue, DestructionReleasesQueuedTasksUnrun) {
    Journal journal;
    {
        // Never started, so only the destructor can release the task. It does so without the
        // completion call that Stop makes for dropped tasks.
        TaskQueue queue;
        queue.AddTask(std::make_unique<RecordingTask>("left", journal));
    }
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"left deleted"}));
}
