// Auto-reset events and waiting for any one of several, in place of the
// Windows event objects the worker queue and the HTTP client wait on.
#pragma once

#include <condition_variable>
#include <initializer_list>
#include <vector>

namespace korvi {

// An auto-reset event: Set wakes exactly one wait, which resets it again.
// A Set with nobody waiting stays pending until the next wait. A manual-reset
// event stays set for every wait until Reset: the form for "stop" signals
// that several waiters must all see.
class Event {
public:
    explicit Event(bool initiallySignalled = false, bool manualReset = false);
    ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits without a time limit.
    void Wait();
    // Waits at most timeoutMs milliseconds; true when the event was signalled.
    bool WaitFor(long timeoutMs);
    // True when signalled right now (and resets an auto-reset event),
    // without waiting.
    bool TryWait();
    // True when signalled right now; changes nothing.
    bool IsSet() const;

private:
    friend int WaitAny(const std::vector<Event*>& events, long timeoutMs);
    bool signalled_;
    bool manualReset_;
    std::vector<std::condition_variable*> waiters_;
};

inline constexpr long kInfinite = -1;

// Waits until one of the events is signalled, resets that one (unless it is
// a manual-reset event) and returns its index (the lowest index when several are signalled); -1 on
// time-out. timeoutMs == kInfinite waits without a limit.
int WaitAny(const std::vector<Event*>& events, long timeoutMs);

} // namespace korvi
