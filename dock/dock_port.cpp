#include "dock/dock_port.h"

#include "shell/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace korvi {

namespace {

std::atomic<FrameObserver> g_observer{nullptr};

void Observe(bool sent, const uint8_t* bytes, int count) {
    if (FrameObserver observer = g_observer.load(); observer && count > 0)
        observer(sent, bytes, count);
}

constexpr int kLineBytesPerSecond = 11520;

} // namespace

void SetFrameObserver(FrameObserver observer) {
    g_observer = observer;
}

bool DockPort::Open(const std::string& path) {
    // Whatever was open is closed first: a failed re-open must not leave the
    // record marked open without a port.
    serial_.Close();
    isOpen = false;
    received.clear();
    overdue.clear();
    awaiting = kAnyOpcode;
    devicePath = path;
    if (!serial_.Open(path)) {
        openError = serial_.OpenError();
        DebugTrace("open %s failed: %s", path.c_str(), std::strerror(openError));
        return false;
    }
    if (!Configure()) {
        openError = errno != 0 ? errno : EIO;
        serial_.Close();
        return false;
    }
    openError = 0;
    isOpen = true;
    return true;
}

bool DockPort::Configure() {
    SerialSettings settings;
    settings.baudRate = baudRate;
    return serial_.Configure(settings);
}

int DockPort::Send(const uint8_t* bytes, int count) {
    if (!serial_.IsOpen() || count <= 0) return 0;
    serial_.Flush(SerialQueue::Input);
    received.clear(); // what the flush would have dropped, had it not been read yet
    // Generous: twice the wire time plus a second for a busy driver.
    int timeoutMs = 1000 + count * 2000 / kLineBytesPerSecond;
    int written = serial_.Write(bytes, static_cast<size_t>(count), timeoutMs);
    Observe(true, bytes, written);
    return written;
}

int DockPort::Receive(uint8_t* buffer, int capacity, int totalMs) {
    if (!serial_.IsOpen() || capacity <= 0) return 0;
    int got = serial_.Read(buffer, static_cast<size_t>(capacity), totalMs, 1);
    Observe(false, buffer, got);
    return got;
}

int DockPort::ReceiveMore(int waitMs) {
    if (!serial_.IsOpen() || waitMs < 0) return 0;
    uint8_t buffer[kReplyBufferSize];
    int got = serial_.Read(buffer, sizeof buffer, waitMs, 0);
    Observe(false, buffer, got);
    if (got > 0) received.insert(received.end(), buffer, buffer + got);
    return got;
}

void DockPort::Close() {
    if (serial_.IsOpen()) {
        // Flushing the output would drop a request still on its way (the
        // stop of a cancelled transfer); its wire time, and a second for a
        // busy driver, is waited for at most.
        const int queued = std::max(0, serial_.OutputQueueCount());
        serial_.DrainOutput(1000 + queued * 2000 / kLineBytesPerSecond);
        AwaitOverdue(kAnyOpcode);
        serial_.Flush(SerialQueue::Input);
    }
    serial_.Close();
    received.clear();
    overdue.clear();
    isOpen = false;
}

void DockPort::AwaitOverdue(int opCode) {
    auto wanted = [&](uint8_t op) { return opCode == kAnyOpcode || op == opCode; };
    if (!serial_.IsOpen() || std::none_of(overdue.begin(), overdue.end(), wanted)) return;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(overdueGraceMs);
    OpcodeSet awaited;
    for (uint8_t op : overdue)
        awaited.Add(op);
    for (;;) {
        ReplyRecord frame;
        while (TakeFrame(received, awaited, frame)) {
            DebugTrace("overdue reply:%d taken away", frame.opCode);
            overdue.erase(std::remove(overdue.begin(), overdue.end(), frame.opCode), overdue.end());
        }
        if (std::none_of(overdue.begin(), overdue.end(), wanted) || Cancelled()) break;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 ||
            ReceiveMore(static_cast<int>(std::min<long long>(left, overdueQuietMs))) <= 0)
            break;
    }
    overdue.erase(std::remove_if(overdue.begin(), overdue.end(), wanted), overdue.end());
    received.clear();
}

int DockPort::InputQueueCount() const {
    return serial_.InputQueueCount();
}

int DockPort::OutputQueueCount() const {
    return serial_.OutputQueueCount();
}

namespace {
constexpr long long kCancelLookMs = 50;
} // namespace

ReplyRead ReadReply(DockPort& port, int timeoutMs, const OpcodeSet& accepted, int expected) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ReplyRead result;
    result.count = static_cast<int>(port.received.size());
    std::optional<ReplyRecord> other; // the last reply of another opcode
    auto take = [&](bool final) {
        ReplyRecord frame;
        while (final ? TakeFrameAfterFalseStarts(port.received, accepted, frame)
                     : TakeFrame(port.received, accepted, frame)) {
            if (expected == kAnyOpcode || frame.opCode == expected) {
                result.parsed = true;
                result.reply = frame;
                return true;
            }
            DebugTrace("discard reply:%d,response:%d,len:%d", frame.opCode, frame.response,
                       frame.len);
            other = frame;
        }
        return false;
    };
    while (!take(false)) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A cancel is looked at every few milliseconds of a long wait.
        if (port.cancel) left = port.Cancelled() ? 0 : std::min<long long>(left, kCancelLookMs);
        const int got = left > 0 ? port.ReceiveMore(static_cast<int>(left)) : 0;
        if (got == 0 && left > 0 && port.isOpen && Clock::now() < deadline && !port.Cancelled() &&
            !port.Disconnected())
            continue; // only a slice of the wait has passed
        if (got > 0) {
            result.count += got;
            continue;
        }
        // Nothing more will come (the time is up, or the port failed): the
        // search goes on behind a false start, and a reply of another opcode
        // is all there is.
        if (!take(true) && other) {
            result.parsed = true;
            result.reply = *other;
        }
        break;
    }
    if (result.parsed)
        DebugTrace("==opCode:%d,response:%d,len:%d", result.reply.opCode, result.reply.response,
                   result.reply.len);
    // The request's answer did not come: it may come late, to a later wait.
    if (expected != kAnyOpcode && expected == port.awaiting) {
        if ((!result.parsed || result.reply.opCode != expected) && !port.Cancelled())
            port.overdue.push_back(static_cast<uint8_t>(expected));
        port.awaiting = kAnyOpcode;
    }
    return result;
}

int SendRequest(DockPort& port, uint8_t opCode, const uint8_t* payload, uint8_t len) {
    // An earlier request's late answer must not be taken for this one's.
    port.AwaitOverdue(opCode);
    uint8_t frame[kRequestHeaderSize + 255];
    int size = BuildRequest(opCode, payload, len, frame);
    port.awaiting = opCode;
    return port.Send(frame, size);
}

int DrainReply(DockPort& port, uint8_t opCode, int timeoutMs) {
    // Longer than any pause inside one reply, far shorter than a time-out.
    constexpr int kQuietMs = 20;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const OpcodeSet answer{opCode};
    int count = static_cast<int>(port.received.size());
    ReplyRecord reply;
    while (!TakeFrame(port.received, answer, reply)) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const int wait =
            count > 0 ? std::min<int>(kQuietMs, static_cast<int>(left)) : static_cast<int>(left);
        const int got = port.ReceiveMore(wait);
        if (got <= 0) break;
        count += got;
    }
    port.received.clear();
    return count;
}

} // namespace korvi
