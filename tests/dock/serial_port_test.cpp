#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace korvi;

namespace {

// A pseudo-terminal: the test plays the far end on the master.
class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~PtyPair() {
        if (master_ >= 0) ::close(master_);
    }
    const std::string& Path() const { return path_; }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string Take(size_t count) {
        std::string got(count, '\0');
        size_t have = 0;
        while (have < count) {
            ssize_t n = ::read(master_, got.data() + have, count - have);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        got.resize(have);
        return got;
    }

private:
    int master_ = -1;
    std::string path_;
};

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
