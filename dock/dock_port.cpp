#include "dock/dock_port.h"

#include "shell/text.h"

#include <atomic>
#include <cerrno>
#include <cstring>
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
    isOpen = 0;
    devicePath = path;
    speedCode = 16;
    parityCode = 0;
    dataBitsCode = 3;
    stopBitsCode = 0;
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
    isOpen = 1;
    return true;
}

bool DockPort::Configure() {
    SerialSettings settings;
    settings.baudRate = speedCode == 16 ? 115200 : 9600;
    settings.hardwareFlow = hardwareFlow != 0;
    settings.softwareFlow = softwareFlow != 0;
    settings.dtrOn = dtrOn != 0;
    settings.rtsOn = rtsOn != 0;
    return serial_.Configure(settings);
}

int DockPort::Send(const uint8_t* bytes, int count) {
    if (!serial_.IsOpen() || count <= 0) return 0;
    serial_.Flush(SerialQueue::Input);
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

void DockPort::Close() {
    serial_.Flush(SerialQueue::Both);
    serial_.Close();
    isOpen = 0;
}

int DockPort::InputQueueCount() const {
    return serial_.InputQueueCount();
}

int DockPort::OutputQueueCount() const {
    return serial_.OutputQueueCount();
}

ReplyRead ReadReply(DockPort& port, int timeoutMs, const OpcodeSet& accepted) {
    ReplyRead result;
    std::vector<uint8_t> buffer(kReplyBufferSize, 0);
    result.count = port.Receive(buffer.data(), kReplyBufferSize, timeoutMs);
    int consumed = 0;
    if (result.count > 0)
        result.parsed = ParseReply(buffer.data(), result.count, accepted, result.reply, consumed);
    if (result.parsed)
        DebugTrace("==opCode:%d,response:%d,len:%d", result.reply.opCode, result.reply.response,
                   result.reply.len);
    return result;
}

int SendRequest(DockPort& port, uint8_t opCode, const uint8_t* payload, uint8_t len) {
    uint8_t frame[kRequestHeaderSize + 255];
    int size = BuildRequest(opCode, payload, len, frame);
    return port.Send(frame, size);
}

int DrainReply(DockPort& port, int timeoutMs) {
    uint8_t buffer[kDrainBufferSize] = {};
    return port.Receive(buffer, kDrainBufferSize, timeoutMs);
}

} // namespace korvi
