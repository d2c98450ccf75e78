// A serial port on termios: raw 8N1 lines, exclusive use, reads with a total
// time-out and an inter-byte interval.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvi {

struct SerialSettings {
    int baudRate = 115200;
    bool hardwareFlow = false; // CTS/RTS
    bool softwareFlow = false; // XON/XOFF
    bool dtrOn = false;
    bool rtsOn = false;
};

enum class SerialQueue { Input, Output, Both };

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device for exclusive use: a second open of the same port, from
    // this or another process, fails until this one is closed.
    bool Open(const std::string& devicePath);
    // Why the last Open failed (the errno of the open, the lock or the
    // exclusive mode), so a caller can tell "not allowed" from "in use";
    // 0 after an Open that succeeded.
    int OpenError() const { return openError_; }
    // Raw mode at the given speed, 8 data bits, no parity, 1 stop bit, the
    // flow control and modem lines of the settings. A device without modem
    // lines (a pseudo-terminal) accepts the line settings as they are.
    bool Configure(const SerialSettings& settings);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The device went away while open (the dock was pulled): the line hung
    // up, or a read or write failed as only a vanished device makes them.
    bool Gone() const { return gone_; }

    // Writes every byte, waiting while the driver's queue is full, for at most
    // timeoutMs; returns the number of bytes queued (-1 on a hard error).
    int Write(const uint8_t* data, size_t count, int timeoutMs);
    // Reads at most capacity bytes. Returns once the capacity is reached, once
    // bytes have come and the line has then been idle for intervalMs, or when
    // totalMs has passed; the count read, 0 when nothing came, -1 on error.
    // An interval of 0 takes what has arrived by the first byte and returns.
    int Read(uint8_t* buffer, size_t capacity, int totalMs, int intervalMs);
    void Flush(SerialQueue queue);
    // Waits until what was written has left the driver's queue, for at most
    // timeoutMs (tcdrain has no bound: a stalled bridge would hold it).
    void DrainOutput(int timeoutMs);
    int InputQueueCount() const;
    int OutputQueueCount() const;

private:
    void NoteError(int error);

    int fd_ = -1;
    int openError_ = 0;
    bool gone_ = false;
};

} // namespace korvi
