// The dock's serial port: the line's speed, the open port and the owner's
// progress callback. A job opens it once (dock/ring_session.h), sends its
// requests and reads their replies, and closes it at its end.
#pragma once

#include "dock/frame.h"
#include "dock/port_access.h"
#include "platform/serial_port.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvi {

// Size of the buffer every reply is read into, and of the drained replies.
inline constexpr int kReplyBufferSize = 10240;
inline constexpr int kDrainBufferSize = 1024;

inline constexpr int kAnyOpcode = -1;

// Observes every byte run sent to and read from a dock (korvi-cli --trace).
using FrameObserver = void (*)(bool sent, const uint8_t* bytes, int count);
void SetFrameObserver(FrameObserver observer);

// How far a transfer has come: data file bytes received (and expected, 0
// until known), or firmware blocks written (and in all).
using ProgressFn = std::function<void(int64_t done, int64_t total)>;

struct DockPort {
    std::string devicePath; // of the last open
    int baudRate = 115200;  // 8 data bits, no parity, 1 stop bit, no flow control
    bool isOpen = false;
    // The errno of the last Open that failed (opening, locking, configuring
    // the port); 0 after one that succeeded.
    int openError = 0;
    ProgressFn progress; // the owner's, may be empty
    // Bytes read and not yet taken as a frame: a read may end inside a
    // frame, or hold the start of the next one. A request (which flushes the
    // line) and a close drop them.
    std::vector<uint8_t> received;
    // When set, a wait for a reply ends as soon as it is (a cancelled sync
    // must not wait out a silent ring's time-outs). The owner's; may be null.
    const std::atomic<bool>* cancel = nullptr;
    bool Cancelled() const { return cancel && cancel->load(); }

    // Opens and configures the port; false (and closed) on either failure,
    // also when it was open before.
    bool Open(const std::string& devicePath);
    bool Configure();
    PortAccess Access() const { return ClassifyOpenError(openError); }
    // Flushes the receive queue, then writes; the count written (<= 0: not sent).
    int Send(const uint8_t* bytes, int count);
    // Reads at most capacity bytes within totalMs, ending once the line is
    // idle for 1 ms after the first bytes; the count read (<= 0: nothing).
    int Receive(uint8_t* buffer, int capacity, int totalMs);
    // Waits at most waitMs for bytes and appends what has arrived by then to
    // received; the count (<= 0: nothing came, or the port is gone).
    int ReceiveMore(int waitMs);
    // The dock was pulled while the port was open.
    bool Disconnected() const { return serial_.Gone(); }
    // Lets what is queued for the ring go out (a stop request must reach
    // it, on a slow bridge too), waits a short while for a reply that was
    // overdue (so that it is not the next program's answer), drops what
    // came in and closes the port.
    void Close();
    // Opcodes whose reply did not come within its wait: it may still come,
    // and must not be taken for the answer to a later request.
    std::vector<uint8_t> overdue;
    int awaiting = kAnyOpcode; // the opcode of the request whose reply is waited for
    // The wait for an overdue reply: at most graceMs, ending after quietMs of
    // silence. Longer than a reply that only just missed its wait usually
    // is; a ring that never answers costs no more than this once.
    int overdueGraceMs = 500;
    int overdueQuietMs = 200;
    // Waits (bounded) for the overdue replies of opCode (kAnyOpcode: all),
    // discarding them; also ends when the line stays quiet.
    void AwaitOverdue(int opCode);
    int InputQueueCount() const;
    int OutputQueueCount() const;

private:
    SerialPort serial_;
};

// One reply, assembled from whatever pieces the line delivers.
struct ReplyRead {
    int count = 0;       // bytes there were to look at; <= 0 when nothing came
    bool parsed = false; // a whole accepted frame came
    ReplyRecord reply;
};
// Waits at most timeoutMs for a whole reply of an accepted opcode: complete
// once its declared length has arrived, in however many reads. Bytes before
// a header are skipped. With an expected opcode, a reply of another one (an
// earlier request's, late) is discarded and the wait goes on; only when
// nothing else comes is it returned, for the caller to refuse. Bytes after
// the reply stay in port.received for the next read.
ReplyRead ReadReply(DockPort& port, int timeoutMs, const OpcodeSet& accepted,
                    int expected = kAnyOpcode);

// Builds and sends a request frame; the count written.
int SendRequest(DockPort& port, uint8_t opCode, const uint8_t* payload = nullptr, uint8_t len = 0);

// Reads (and discards) the answer to a request whose reply is not looked
// at: until a whole reply of that opcode has come, the line has been quiet
// for a while after other bytes, or timeoutMs has passed. The count of bytes
// there were.
int DrainReply(DockPort& port, uint8_t opCode, int timeoutMs);

} // namespace korvi
