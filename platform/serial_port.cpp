#include "platform/serial_port.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace korvi {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

speed_t SpeedCode(int baudRate) {
    switch (baudRate) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return B115200;
    }
}

// Modem-line ioctls fail with these on devices that have no modem lines.
bool NoModemLines(int error) {
    return error == ENOTTY || error == EINVAL || error == ENOTSUP;
}

// What reads and writes fail with once the device behind the port is gone.
bool DeviceVanished(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

} // namespace

bool SerialPort::Open(const std::string& devicePath) {
    Close();
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        openError_ = errno;
        return false;
    }
    // The lock keeps out every other user of the port, root included; the
    // exclusive mode also stops programs that do not lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        openError_ = errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    openError_ = 0;
    gone_ = false;
    return true;
}

bool SerialPort::Configure(const SerialSettings& settings) {
    if (fd_ < 0) return false;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    if (settings.hardwareFlow) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings.softwareFlow) tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, SpeedCode(settings.baudRate));
    ::cfsetospeed(&tio, SpeedCode(settings.baudRate));
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return false;

    int dtr = TIOCM_DTR;
    if (::ioctl(fd_, settings.dtrOn ? TIOCMBIS : TIOCMBIC, &dtr) != 0 && !NoModemLines(errno))
        return false;
    if (!settings.hardwareFlow) {
        int rts = TIOCM_RTS;
        if (::ioctl(fd_, settings.rtsOn ? TIOCMBIS : TIOCMBIC, &rts) != 0 && !NoModemLines(errno))
            return false;
    }
    return true;
}

void SerialPort::Close() {
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL); // the exclusive mode outlives the descriptor otherwise
    ::close(fd_);           // also releases the lock
    fd_ = -1;
}

void SerialPort::NoteError(int error) {
    if (DeviceVanished(error)) gone_ = true;
}

int SerialPort::Write(const uint8_t* data, size_t count, int timeoutMs) {
    if (fd_ < 0) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t written = 0;
    while (written < count) {
        ssize_t n = ::write(fd_, data + written, count - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            NoteError(errno);
            return written > 0 ? static_cast<int>(written) : -1;
        }
        // The driver's queue is full: wait for room, within the time-out.
        pollfd pfd{fd_, POLLOUT, 0};
        int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        int ready = ::poll(&pfd, 1, left);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            gone_ = true;
            break;
        }
    }
    return static_cast<int>(written);
}

int SerialPort::Read(uint8_t* buffer, size_t capacity, int totalMs, int intervalMs) {
    if (fd_ < 0) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(totalMs);
    size_t got = 0;
    while (got < capacity) {
        // Before the first byte the whole time-out counts; after it, the line
        // only has to stay idle for the interval (never past the total).
        int wait = MillisecondsLeft(deadline);
        if (got > 0 && intervalMs < wait) wait = intervalMs;
        pollfd pfd{fd_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return got > 0 ? static_cast<int>(got) : -1;
        }
        if (ready == 0) break; // idle for the interval, or the total time-out ended
        if (!(pfd.revents & POLLIN)) {
            gone_ = true; // hang-up or error without data
            break;
        }
        ssize_t n = ::read(fd_, buffer + got, capacity - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            gone_ = true; // end of file on a line: hung up
            break;
        } else if (errno != EAGAIN && errno != EINTR) {
            NoteError(errno);
            break;
        }
        if (MillisecondsLeft(deadline) == 0) break;
    }
    return static_cast<int>(got);
}

void SerialPort::Flush(SerialQueue queue) {
    if (fd_ < 0) return;
    int which = queue == SerialQueue::Input    ? TCIFLUSH
                : queue == SerialQueue::Output ? TCOFLUSH
                                               : TCIOFLUSH;
    ::tcflush(fd_, which);
}

int SerialPort::InputQueueCount() const {
    int count = 0;
    return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &count) == 0 ? count : 0;
}

void SerialPort::DrainOutput(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd_ >= 0 && !gone_ && OutputQueueCount() > 0 && MillisecondsLeft(deadline) > 0)
        ::poll(nullptr, 0, 5);
}

int SerialPort::OutputQueueCount() const {
    int count = 0;
    return fd_ >= 0 && ::ioctl(fd_, TIOCOUTQ, &count) == 0 ? count : 0;
}

} // namespace korvi
