#include "dock/flash_link.h"

#include "dock/dock_result.h"
#include "shell/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace korvi {

namespace {

constexpr int kEnterFlashReplyMs = 1000;
constexpr int kBootInfoReplyMs = 2000;
constexpr int kDrainMs = 20;
constexpr int kAnswerMs = 50;
constexpr int kRestartPollMs = 10000;
constexpr int kHeaderBytes = 12;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace

FlashLink::FlashLink(std::string devicePath)
    : image(kRomImageSize, 0), devicePath_(std::move(devicePath)) {}

void FlashLink::SetHeader(const uint8_t* header) {
    romVersion = static_cast<int16_t>(ReadU16(header + 4));
    imageWords = ReadU16(header + 6);
    imageKind = (romVersion & 1) ? 'B' : 'A';
    modeTag = ReadU32(header + 8);
}

void FlashLink::ClearImage() {
    std::fill(image.begin(), image.end(), 0);
    romVersion = 0;
    imageWords = 0;
    imageKind = 0;
    modeTag = 0;
}

bool FlashLink::LoadRomImage(const std::string& path) {
    // A failed load must not leave an earlier image behind to be flashed.
    ClearImage();
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    size_t size = std::fread(image.data(), 1, image.size(), file.get());
    if (size < kHeaderBytes) return false;
    SetHeader(image.data());
    if (static_cast<size_t>(imageWords) * 4 > size) {
        ClearImage();
        return false;
    }
    return true;
}

bool FlashLink::ReadRomHeader(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    uint8_t header[24] = {};
    if (std::fread(header, 1, sizeof header, file.get()) < kHeaderBytes)
        std::fill(std::begin(header), std::end(header), 0);
    SetHeader(header);
    return true;
}

int FlashLink::EnterFlashMode() {
    DockPort appPort;
    const bool opened = appPort.Open(devicePath_);
    openError = appPort.openError;
    if (!opened) return DOCK_OPEN_FAILED;
    const uint8_t payload[1] = {0x00};
    if (SendRequest(appPort, OP_ENTER_FLASH, payload, 1) <= 0) {
        appPort.Close();
        return DOCK_SEND_FAILED;
    }
    DebugTrace("==Rlen===%d", DrainReply(appPort, kEnterFlashReplyMs));
    appPort.Close();
    return DOCK_OK;
}

int FlashLink::BeginFlash() {
    blockCount = static_cast<int16_t>(imageWords / 16);
    nextOffset = 0;
    blocksSent = 0;
    if (imageKind != 'B') return DOCK_WRONG_IMAGE;
    const bool opened = port.Open(devicePath_);
    openError = port.openError;
    if (!opened) return DOCK_OPEN_FAILED;

    auto fail = [this](int code) {
        port.Close();
        return code;
    };
    const auto started = std::chrono::steady_clock::now();
    if (SendRequest(port, OP_DEVICE_INFO) <= 0) return fail(DOCK_SEND_FAILED);
    ReplyRead read = ReadReply(port, kBootInfoReplyMs, kFlashLinkReplies);
    if (read.count <= 0) return fail(DOCK_READ_FAILED);
    if (!read.parsed) return fail(DOCK_BAD_FRAME);
    if (read.reply.opCode != OP_DEVICE_INFO) return fail(DOCK_BAD_COMMAND);
    if (read.reply.len != 8) return fail(DOCK_BAD_LENGTH);
    if (ReadU32(read.reply.payload.data() + 4) != kModeBootLoader)
        return fail(DOCK_FLASH_MODE_FAILED);

    uint8_t descriptor[8];
    WriteU16(descriptor, static_cast<uint16_t>(romVersion));
    WriteU16(descriptor + 2, static_cast<uint16_t>(imageWords));
    WriteU32(descriptor + 4, modeTag);
    if (SendRequest(port, OP_IMAGE_INFO, descriptor, sizeof descriptor) <= 0)
        return fail(DOCK_SEND_FAILED);

    flashStarted = 1;
    DebugTrace("==Rlen===%d", read.count);
    DebugTrace("=%lld=end===", MillisecondsSince(started));
    DebugTrace("=in out =%d:%d===", port.InputQueueCount(), port.OutputQueueCount());
    return DOCK_OK;
}

int FlashLink::SendNextBlock() {
    if (!port.isOpen) return DOCK_NOT_OPEN;
    if (!flashStarted || blocksSent >= blockCount) return DOCK_FAILED;

    uint8_t payload[2 + kBlockBytes];
    WriteU16(payload, static_cast<uint16_t>(blocksSent));
    std::copy_n(image.begin() + nextOffset, kBlockBytes, payload + 2);
    uint8_t frame[kRequestHeaderSize + sizeof payload];
    int size = BuildRequest(OP_IMAGE_BLOCK, payload, sizeof payload, frame);

    int result;
    if (port.Send(frame, size) == size) {
        ++blocksSent;
        nextOffset += kBlockBytes;
        result = blocksSent == blockCount ? DOCK_OK : DOCK_MORE_BLOCKS;
    } else {
        flashStarted = 0;
        result = DOCK_FAILED;
    }
    if (port.progress) port.progress(blocksSent, blockCount);
    return result;
}

void FlashLink::DrainInput() {
    if (!port.isOpen) return;
    const auto started = std::chrono::steady_clock::now();
    uint8_t buffer[kDrainBufferSize];
    for (;;) {
        int n = port.Receive(buffer, kDrainBufferSize, kDrainMs);
        if (n <= 0) break;
        DebugTrace("==%d:%d===", n, n >= 2 ? ReadU16(buffer) : buffer[0]);
    }
    DebugTrace("=%lld=Read===", MillisecondsSince(started));
}

int FlashLink::Verify(bool send) {
    if (!port.isOpen) return DOCK_NOT_OPEN;
    if (send && SendRequest(port, OP_VERIFY) <= 0) return DOCK_SEND_FAILED;
    const auto started = std::chrono::steady_clock::now();
    ReplyRead read = ReadReply(port, kAnswerMs, kFlashLinkReplies);
    DebugTrace("=%lld=Read===", MillisecondsSince(started));
    if (read.count <= 0) return DOCK_READ_FAILED;
    if (!read.parsed) return DOCK_BAD_FRAME;
    if (read.reply.opCode != OP_VERIFY) return DOCK_BAD_COMMAND;
    if (read.reply.len != 0) return DOCK_BAD_LENGTH;
    if (read.reply.response == 0) return DOCK_OK;
    if (send && read.reply.response == 2) return DOCK_VERIFY_RESPONSE_2;
    if (send && read.reply.response == 1) return DOCK_VERIFY_RESPONSE_1;
    return DOCK_VERIFY_FAILED;
}

int FlashLink::Restart(bool send) {
    if (!port.isOpen) return DOCK_NOT_OPEN;
    const auto started = std::chrono::steady_clock::now();
    std::vector<uint8_t> buffer(kReplyBufferSize, 0);
    int count;
    uint32_t expected;
    if (send) {
        DebugTrace("ResetDevice===");
        if (SendRequest(port, OP_RESTART) <= 0) return DOCK_SEND_FAILED;
        DebugTrace("ResetDevice  Send===");
        count = port.Receive(buffer.data(), kReplyBufferSize, kAnswerMs);
        expected = kModeBootLoader; // the boot loader acknowledges
    } else {
        count = port.Receive(buffer.data(), kReplyBufferSize, kRestartPollMs);
        // The restarting ring sends a 0 byte before its announcement.
        if (count > 1 && buffer[0] == 0) {
            buffer.erase(buffer.begin());
            --count;
        } else if (count == 1 && buffer[0] == 0) {
            std::fill(buffer.begin(), buffer.end(), 0);
            count = port.Receive(buffer.data(), kReplyBufferSize, kRestartPollMs);
        }
        expected = kModeApplication; // the new application announces itself
    }
    DebugTrace("=%lld=Read===", MillisecondsSince(started));
    if (count <= 0) return DOCK_READ_FAILED;
    ReplyRecord reply;
    int consumed = 0;
    if (!ParseReply(buffer.data(), count, kFlashLinkReplies, reply, consumed))
        return DOCK_BAD_FRAME;
    if (reply.opCode != OP_RESTART) return DOCK_BAD_COMMAND;
    if (reply.len != 4) return DOCK_BAD_LENGTH;
    return ReadU32(reply.payload.data()) == expected ? DOCK_OK : DOCK_BAD_MODE_TAG;
}

void FlashLink::CloseFlashPort() {
    port.progress = nullptr;
    port.Close();
}

} // namespace korvi
