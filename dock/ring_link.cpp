/*
 * Exchanges single requests and replies with the ring's application: set the time and alarms, ask
 * for name, mode and address, acknowledge or stop a file transfer. The commands take the port
 * through PortUse, so inside a RingSession they share its open port and otherwise open one for
 * themselves; AckDataFile alone insists on a port already open. AskRing puts the queries together
 * under one session and falls back to the mode query when the name does not come, which is how it
 * recognises a ring in its boot loader.
 */
#include "dock/ring_link.h"

#include "dock/dock_result.h"
#include "dock/port_use.h"
#include "dock/ring_session.h"
#include "shell/text.h"

#include <chrono>
#include <cstring>

namespace korvi {

namespace {
constexpr int kSetReplyMs = 2000;
constexpr int kQueryReplyMs = 100;
constexpr int kAddressReplyMs = 2000;
constexpr int kModeReplyMs = 2000; // as long as the boot loader is given elsewhere

// The 8 bytes of the information reply; false when the reply is no such one.
bool ReadInfoReply(const ReplyRead& read, DeviceInfo& info) {
    return read.parsed && ReadDeviceInfo(read.reply, info);
}
} // namespace

// The year goes out as two bytes, low one first: tm_year 124 becomes 2024, sent as E8 07. Months
// are shifted to 1 to 12, and Sunday, 0 in tm_wday, becomes 7 so that the week runs from Monday as
// 1.
std::array<uint8_t, 8> BuildTimePayload(const std::tm& local) {
    std::array<uint8_t, 8> payload{};
    WriteU16(payload.data(), static_cast<uint16_t>(local.tm_year + 1900));
    payload[2] = static_cast<uint8_t>(local.tm_mon + 1);
    payload[3] = static_cast<uint8_t>(local.tm_mday);
    payload[4] = static_cast<uint8_t>(local.tm_hour);
    payload[5] = static_cast<uint8_t>(local.tm_min);
    payload[6] = static_cast<uint8_t>(local.tm_sec);
    payload[7] = static_cast<uint8_t>(local.tm_wday == 0 ? 7 : local.tm_wday);
    return payload;
}

// Needs six bytes and writes them last to first, without separators: 01 02 03 04 05 06 becomes
// "060504030201".
std::string FormatDeviceAddress(const uint8_t* bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 5; i >= 0; --i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

// The set-time and set-alarm exchange: the ring answers with one byte, 1
// when it took the values.
int RingLink::SetWithAck(uint8_t opCode, const uint8_t* payload, uint8_t len) {
    PortUse use(port, devicePath_);
    if (!use.Ready()) return DOCK_OPEN_FAILED;
    int result;
    if (SendRequest(port, opCode, payload, len) <= 0) {
        result = DOCK_SEND_FAILED;
    } else {
        ReplyRead read = ReadReply(port, kSetReplyMs, kRingLinkReplies, opCode);
        // The order of the tests tells the failures apart: no whole frame, a frame of another
        // opcode, a wrong length, and last the ring's own refusal, where a payload byte other than
        // 1 gives DOCK_FAILED.
        if (read.count <= 0 || !read.parsed)
            result = DOCK_READ_FAILED;
        else if (read.reply.opCode != opCode)
            result = DOCK_BAD_COMMAND;
        else if (read.reply.len != 1)
            result = DOCK_BAD_LENGTH;
        else
            result = read.reply.payload[0] == 1 ? DOCK_OK : DOCK_FAILED;
    }
    return result;
}

int RingLink::SyncTime() {
    // The zone is read afresh: a laptop that travels, or a rewritten
    // /etc/localtime, must not leave the ring on the zone the program
    // started in (localtime_r alone keeps the first one it saw).
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    auto payload = BuildTimePayload(local);
    return SetWithAck(OP_SET_TIME, payload.data(), static_cast<uint8_t>(payload.size()));
}

// The block goes out byte for byte. A request's length is a single byte, so AlarmBlock must not
// grow beyond 255 bytes.
int RingLink::SetAlarms(const AlarmBlock& block) {
    return SetWithAck(OP_SET_ALARMS, block.data(), static_cast<uint8_t>(block.size()));
}

RingIdentity RingLink::GetDeviceInfo() {
    RingIdentity id;
    PortUse use(port, devicePath_);
    if (!use.Ready()) return id;
    if (SendRequest(port, OP_DEVICE_NAME) > 0) {
        ReplyRead read = ReadReply(port, kQueryReplyMs, kRingLinkReplies, OP_DEVICE_NAME);
        DebugTrace("==GetDeviceName 11 :%d===", read.count);
        if (read.parsed && read.reply.opCode == OP_DEVICE_NAME) {
            const char* text = reinterpret_cast<const char*>(read.reply.payload.data());
            // The name ends at its first zero byte or, without one, at the reply's length, so it
            // need not be terminated.
            id.name.assign(text, strnlen(text, read.reply.len));
            id.nameAnswered = true;
            // Asked only after the name was answered: a silent ring costs one wait of
            // kQueryReplyMs, not two.
            if (SendRequest(port, OP_DEVICE_INFO) > 0)
                id.infoAnswered = ReadInfoReply(
                    ReadReply(port, kQueryReplyMs, kRingLinkReplies, OP_DEVICE_INFO), id.info);
        }
    }
    return id;
}

// Waits up to 2000 ms where GetDeviceInfo gives the same question 100 ms, so a slower answer still
// counts.
bool RingLink::GetModeInfo(DeviceInfo& info) {
    info = DeviceInfo{};
    PortUse use(port, devicePath_);
    if (!use.Ready()) return false;
    return SendRequest(port, OP_DEVICE_INFO) > 0 &&
           ReadInfoReply(ReadReply(port, kModeReplyMs, kRingLinkReplies, OP_DEVICE_INFO), info);
}

bool RingLink::InBootLoader() {
    DeviceInfo info;
    return GetModeInfo(info) && info.modeTag == kModeBootLoader;
}

RingAnswer AskRing(const std::string& devicePath, const DockWait& wait) {
    RingLink link(devicePath);
    RingAnswer answer;
    RingSession session(link, wait); // one open for both questions
    answer.access = session.Open().access;
    answer.holders = session.Open().holders;
    // Access and holders are already filled in, so the caller learns why the ring was not asked.
    if (!session.Opened()) return answer;
    const RingIdentity id = link.GetDeviceInfo();
    answer.name = id.name;
    answer.info = id.info;
    answer.nameAnswered = id.nameAnswered;
    answer.infoAnswered = id.infoAnswered;
    if (!id.nameAnswered) {
        DeviceInfo boot;
        // An answer with any other mode tag is dropped here, and the ring counts as not having
        // answered.
        if (link.GetModeInfo(boot) && boot.modeTag == kModeBootLoader) {
            answer.info = boot;
            answer.infoAnswered = true;
            answer.bootLoader = true;
        }
    }
    // Replies that do not come may be read by another program on the line.
    if (!id.Whole() && !answer.bootLoader) answer.openers = PortOpeners(devicePath);
    return answer;
}

// Empty for every failure alike: no port, no reply, or a reply that is not six bytes long.
std::string RingLink::GetDeviceAddress() {
    std::string address;
    PortUse use(port, devicePath_);
    if (!use.Ready()) return address;
    if (SendRequest(port, OP_DEVICE_ADDRESS) > 0) {
        ReplyRead read = ReadReply(port, kAddressReplyMs, kRingLinkReplies, OP_DEVICE_ADDRESS);
        if (read.parsed && read.reply.opCode == OP_DEVICE_ADDRESS && read.reply.len == 6)
            address = FormatDeviceAddress(read.reply.payload.data());
    }
    return address;
}

bool RingLink::AckDataFile() {
    if (!port.isOpen) return false;
    if (SendRequest(port, OP_FILE_ACK) <= 0) return false;
    // OP_FILE_ACK is not in kRingLinkReplies, so with that set its reply would never be taken for
    // a frame.
    const OpcodeSet ackReply{OP_FILE_ACK};
    ReplyRead read = ReadReply(port, kSetReplyMs, ackReply, OP_FILE_ACK);
    const bool answered = read.parsed && read.reply.opCode == OP_FILE_ACK;
    // Whatever else came (a late frame) is not for the next request.
    DrainReply(port, OP_FILE_ACK, 0);
    return answered;
}

// For requests whose reply does not matter: whatever comes is drained unread, and DOCK_OK says
// only that the request was sent.
int RingLink::SendOnly(uint8_t opCode, int drainMs) {
    PortUse use(port, devicePath_);
    if (!use.Ready()) return DOCK_OPEN_FAILED;
    int result = DOCK_SEND_FAILED;
    if (SendRequest(port, opCode) > 0) {
        DrainReply(port, opCode, drainMs);
        result = DOCK_OK;
    }
    return result;
}

int RingLink::StopTransfer() {
    return SendOnly(OP_STOP_TRANSFER, kQueryReplyMs);
}

// Any byte heard within listenMs counts as a stray transfer, so call this only while no reply is
// due. False means silence or a port that would not open.
bool RingLink::StopStrayTransfer(int listenMs) {
    constexpr int kQuietMs = 50;       // no byte for this long: the stream has ended
    constexpr int kMostDrainMs = 3000; // a whole file's rest at the line's pace is less
    PortUse use(port, devicePath_);
    if (!use.Ready()) return false;
    uint8_t buffer[kDrainBufferSize];
    const bool stray = port.Receive(buffer, kDrainBufferSize, listenMs) > 0;
    if (stray) {
        DebugTrace("stray transfer: stop it");
        SendRequest(port, OP_STOP_TRANSFER);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMostDrainMs);
        // The read comes before the clock, so the drain may overrun its limit by one read. It runs
        // whether or not the stop request went out.
        while (port.Receive(buffer, kDrainBufferSize, kQuietMs) > 0 &&
               std::chrono::steady_clock::now() < end) {
        }
        port.received.clear();
    }
    return stray;
}

// As with StopTransfer, DOCK_OK does not show that the ring acted on the request.
int RingLink::EnterInitMode() {
    return SendOnly(OP_INIT_MODE, kQueryReplyMs);
}

} // namespace korvi
