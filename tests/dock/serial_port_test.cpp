#include "platform/serial_port.h"
#include "pty_pair.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace korvi;

namespace {

std::string Read(SerialPort& port, size_t capacity, int totalMs) {
    std::string buffer(capacity, '\0');
    int n = port.Read(reinterpret_cast<uint8_t*>(buffer.data()), capacity, totalMs, 1);
    return n > 0 ? buffer.substr(0, static_cast<size_t>(n)) : std::string();
}

} // namespace

TEST(SerialPort, OpensExclusivelyAndConfiguresAPseudoTerminal) {
    PtyPair pty;
    ASSERT_FALSE(pty.Path().empty());
    SerialPort first;
    ASSERT_TRUE(first.Open(pty.Path()));
    EXPECT_TRUE(first.Configure(SerialSettings{})); // no modem lines: still fine

    SerialPort second; // the lock keeps it out, root too; the exclusive mode everyone else
    EXPECT_FALSE(second.Open(pty.Path()));
    first.Close();
    EXPECT_TRUE(second.Open(pty.Path()));

    SerialPort missing;
    EXPECT_FALSE(missing.Open("/dev/no-such-port"));
    EXPECT_FALSE(missing.Configure(SerialSettings{}));
}

TEST(SerialPort, ReadEndsAtCapacityIdleLineOrTimeOut) {
    PtyPair pty;
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.Path()));
    ASSERT_TRUE(port.Configure(SerialSettings{}));

    EXPECT_EQ(Read(port, 16, 30), ""); // nothing within the time-out

    pty.Send("0123456789");
    EXPECT_EQ(Read(port, 4, 2000), "0123"); // capacity reached
    EXPECT_EQ(Read(port, 100, 2000), "456789");

    // A read that got bytes ends when the line goes idle: later bytes are
    // left for the next read.
    pty.Send("\x77\x01");
    EXPECT_EQ(Read(port, 100, 2000), "\x77\x01");
    pty.Send("later");
    EXPECT_EQ(Read(port, 100, 2000), "later");
}

TEST(SerialPort, WriteQueuesEveryByteAndFlushDropsPendingInput) {
    PtyPair pty;
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.Path()));
    ASSERT_TRUE(port.Configure(SerialSettings{}));

    const std::string frame = "\x77\x03\x42" + std::string(66, '\x5A');
    EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), 1000),
              static_cast<int>(frame.size()));
    EXPECT_EQ(pty.Take(frame.size()), frame);

    pty.Send("stale");
    // Wait until the bytes are in the input queue, then drop them.
    for (int i = 0; i < 1000 && port.InputQueueCount() < 5; ++i)
        usleep(1000);
    EXPECT_EQ(port.InputQueueCount(), 5);
    port.Flush(SerialQueue::Input);
    EXPECT_EQ(port.InputQueueCount(), 0);
    EXPECT_EQ(Read(port, 16, 30), "");
}
