#include "shell/once_per.h"

#include <gtest/gtest.h>

using namespace korvi;
using namespace std::chrono_literals;

TEST(OncePer, AtMostOnceInEachInterval) {
    // Seconds after the start at which it is asked, and whether it is let.
    const struct {
        int at;
        bool allowed;
    } steps[] = {
        {0, true},    // the first time
        {0, false},   // at once again
        {59, false},  // within the minute
        {60, true},   // a minute after the last time
        {61, false},  // counted from that one
        {119, false}, //
        {500, true},  // long after
    };
    OncePer once(60s);
    const OncePer::Clock::time_point start{};
    for (const auto& step : steps)
        EXPECT_EQ(once.Allow(start + std::chrono::seconds(step.at)), step.allowed)
            << "at " << step.at << " s";
}
