/*
 * A wait hangs its own condition variable on the events it was given, sleeps, and takes itself off
 * again before it returns. Set marks the event and wakes the waits listed there. The first to get
 * the lock takes an auto-reset signal; the others find nothing and sleep on.
 */
#include "platform/event.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace korvi {

namespace {
// One lock for every event: a wait on several events then needs no lock
// ordering, and events are few and cheap to signal.
std::mutex& EventLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

Event::Event(bool initiallySignalled, bool manualReset)
    : signalled_(initiallySignalled), manualReset_(manualReset) {}

void Event::Set() {
    std::lock_guard<std::mutex> guard(EventLock());
    signalled_ = true;
    // A condition variable here belongs to one waiting thread, so notify_one reaches it.
    for (std::condition_variable* waiter : waiters_)
        waiter->notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> guard(EventLock());
    signalled_ = false;
}

void Event::Wait() {
    WaitAny({this}, kInfinite);
}

bool Event::WaitFor(long timeoutMs) {
    return WaitAny({this}, timeoutMs) == 0;
}

bool Event::TryWait() {
    return WaitAny({this}, 0) == 0;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> guard(EventLock());
    return signalled_;
}

int WaitAny(const std::vector<Event*>& events, long timeoutMs) {
    std::unique_lock<std::mutex> lock(EventLock());
    std::condition_variable wakeup;
    for (Event* event : events)
        event->waiters_.push_back(&wakeup);

    auto takeSignalled = [&events]() {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->signalled_) {
                if (!events[i]->manualReset_) events[i]->signalled_ = false;
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    // A fixed deadline keeps early wake-ups from lengthening the wait. max turns a negative limit
    // into 0, also kInfinite, for which the loop does not use the deadline.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0L));
    int found = -1;
    bool timedOut = false;
    // After a time-out, one last look: a Set may have come with it.
    while ((found = takeSignalled()) < 0 && !timedOut) {
        if (timeoutMs == kInfinite)
            wakeup.wait(lock);
        else
            timedOut = wakeup.wait_until(lock, deadline) == std::cv_status::timeout;
    }

    // wakeup lives on this stack, so it must leave the lists while the lock is still held, or a
    // later Set would use a dangling pointer.
    for (Event* event : events) {
        auto& list = event->waiters_;
        list.erase(std::find(list.begin(), list.end(), &wakeup));
    }
    return found;
}

} // namespace korvi
