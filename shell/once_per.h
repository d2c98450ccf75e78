// Lets a thing happen at most once in each interval: the first time, and
// again once the interval has passed since the last time it was let happen.
// The service's request to send the profile again (errorCode 1030) goes
// through one, so that a service which keeps asking cannot make the program
// send and ask in a loop.
#pragma once

#include <chrono>

namespace korvi {

class OncePer {
public:
    using Clock = std::chrono::steady_clock;

    explicit OncePer(Clock::duration interval) : interval_(interval) {}

    // True when the thing may happen at now (which then counts as its last time).
    bool Allow(Clock::time_point now) {
        if (happened_ && now - last_ < interval_) return false;
        happened_ = true;
        last_ = now;
        return true;
    }

private:
    Clock::duration interval_;
    bool happened_ = false;
    Clock::time_point last_{};
};

} // namespace korvi
