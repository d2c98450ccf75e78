/*
 * Pins down how an Event hands its signal on: by default one successful wait takes it, while a
 * manual-reset event keeps it until Reset. Polls, timed waits and WaitAny are tried on one thread
 * and across two, with short or zero timeouts where no signal is expected.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

using namespace korvi;

TEST(Event, AutoResetsAfterOneWait) {
    Event event;
    EXPECT_FALSE(event.TryWait());
    event.Set(); // nobody waits: it stays signalled
    event.Set(); // a second Set is not counted
    EXPECT_TRUE(event.TryWait());
    EXPECT_FALSE(event.TryWait());
    EXPECT_FALSE(event.WaitFor(20));

    Event initially(true);
    EXPECT_TRUE(initially.WaitFor(0));
    // Reset drops a signal that nobody has taken yet.
    initially.Set();
    initially.Reset();
    EXPECT_FALSE(initially.TryWait());
}

TEST(Event, SetFromAnotherThreadWakesTheWaiter) {
    Event go, back;
    std::thread other([&] {
        go.Wait();
        back.Set();
    });
    // Whether the thread already waits does not matter, since the signal stays until taken.
    go.Set();
    EXPECT_TRUE(back.WaitFor(10000));
    other.join();
}

TEST(Event, WaitAnyReturnsTheSignalledIndex) {
    Event a, b, c;
    EXPECT_EQ(WaitAny({&a, &b, &c}, 10), -1);

    c.Set();
    b.Set();
    EXPECT_EQ(WaitAny({&a, &b, &c}, kInfinite), 1); // lowest index first
    // The call before took only b's signal, so c is still set and gives index 2.
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 2);
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), -1);

    std::thread other([&] { c.Set(); });
    EXPECT_EQ(WaitAny({&a, &b, &c}, kInfinite), 2);
    other.join();
    EXPECT_FALSE(c.TryWait());
}

TEST(Event, AManualResetEventStaysSetForEveryWait) {
    Event stop(false, true);
    Event other;
    EXPECT_FALSE(stop.IsSet());
    stop.Set();
    EXPECT_TRUE(stop.IsSet());
    EXPECT_TRUE(stop.WaitFor(0));
    EXPECT_TRUE(stop.TryWait());
    EXPECT_EQ(WaitAny({&other, &stop}, 0), 1);
    EXPECT_TRUE(stop.IsSet()); // still set: every waiter sees it
    stop.Reset();
    EXPECT_FALSE(stop.WaitFor(0));

    Event autoReset;
    autoReset.Set();
    EXPECT_TRUE(autoReset.IsSet()); // looking does not take it
    EXPECT_TRUE(autoReset.TryWait());
    EXPECT_FALSE(autoReset.IsSet());
}
