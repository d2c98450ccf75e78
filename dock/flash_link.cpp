/*
 * Reads a ROM image into memory and carries it into the ring through the boot loader, one request
 * per call on one open port. BeginFlash must succeed before SendNextBlock: it confirms that the
 * boot loader runs, sends the image descriptor and resets the counters that each block advances.
 * Blocks go out without waiting for replies, so DrainInput clears what came back before Verify
 * reads its answer. Verify and Restart each have a form that sends the request and one that only
 * polls, and both leave the port open whatever they return.
 */
#include "dock/flash_link.h"

#include "dock/port_use.h"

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
constexpr uint8_t kBlockPadding = 0xFF; // erased flash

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

void FlashLink::SetHeader(const RomHeader& header) {
    romVersion = header.version;
    imageWords = header.words;
    imageKind = header.kind;
    modeTag = header.modeTag;
}

void FlashLink::ClearImage() {
    std::fill(image.begin(), image.end(), 0);
    SetHeader(RomHeader{});
    imageBytes = 0;
}

bool FlashLink::LoadRomImage(const std::string& path) {
    // A failed load must not leave an earlier image behind to be flashed.
    ClearImage();
    // ClearImage leaves loadFault alone, so the early returns below report Unreadable.
    loadFault = ImageFault::Unreadable;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    size_t size = std::fread(image.data(), 1, image.size(), file.get());
    if (std::ferror(file.get())) {
        ClearImage();
        return false;
    }
    // A file that just fills the buffer and a longer one both give size == image.size(). Reading
    // one more byte tells them apart: the longer one is counted as image.size() + 1.
    uint8_t beyond;
    if (size == image.size() && std::fread(&beyond, 1, 1, file.get()) == 1) ++size;
    imageBytes = size;
    const RomHeader header = size >= kRomHeaderBytes ? ParseRomHeader(image.data()) : RomHeader{};
    loadFault = CheckRomImage(header, size);
    if (loadFault == ImageFault::TooLarge || loadFault == ImageFault::Truncated) {
        ClearImage();
        return false;
    }
    SetHeader(header); // the kind and the size are the update's to judge
    return true;
}

// Only the members SetHeader fills change; image, imageBytes and loadFault keep what the last load
// left, so this is for looking at a file, not for preparing BeginFlash. A file too short for a
// header still returns true, with the header parsed from zeros.
bool FlashLink::ReadRomHeader(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    uint8_t header[24] = {};
    if (std::fread(header, 1, sizeof header, file.get()) < kRomHeaderBytes)
        std::fill(std::begin(header), std::end(header), 0);
    SetHeader(ParseRomHeader(header));
    return true;
}

int FlashLink::EnterFlashMode() {
    // The update's own port when it holds one: the switch and the blocks go
    // through one open.
    PortUse use(port, devicePath_);
    openError = port.openError;
    if (!use.Ready()) return DOCK_OPEN_FAILED;
    const uint8_t payload[1] = {0x00};
    if (SendRequest(port, OP_ENTER_FLASH, payload, 1) <= 0) return DOCK_SEND_FAILED;
    // The wait for the ring's reply happens inside this argument, so removing the trace would
    // remove the wait. The reply is not judged: DOCK_OK means the request went out, and BeginFlash
    // finds out whether the ring switched.
    DebugTrace("==Rlen===%d", DrainReply(port, OP_ENTER_FLASH, kEnterFlashReplyMs));
    return DOCK_OK;
}

// Sixteen 4-byte words fill a block: 32 words give 47 / 16 = 2 blocks, 33 give 48 / 16 = 3. The
// kind is checked before the open, so a wrong image causes no traffic. A port that is already open
// is used as it is, but a failed exchange closes that one too.
int FlashLink::BeginFlash() {
    // Every declared word goes out: a last part block is a block too.
    blockCount = static_cast<int16_t>((imageWords + 15) / 16);
    restartAcknowledged_ = false;
    nextOffset = 0;
    blocksSent = 0;
    if (imageKind != 'B') return DOCK_WRONG_IMAGE;
    if (!port.isOpen) {
        const bool opened = port.Open(devicePath_);
        openError = port.openError;
        if (!opened) return DOCK_OPEN_FAILED;
    }

    auto fail = [this](int code) {
        port.Close();
        return code;
    };
    const auto started = std::chrono::steady_clock::now();
    if (SendRequest(port, OP_DEVICE_INFO) <= 0) return fail(DOCK_SEND_FAILED);
    ReplyRead read = ReadReply(port, kBootInfoReplyMs, kFlashLinkReplies, OP_DEVICE_INFO);
    if (read.count <= 0) return fail(DOCK_READ_FAILED);
    if (!read.parsed) return fail(DOCK_BAD_FRAME);
    if (read.reply.opCode != OP_DEVICE_INFO) return fail(DOCK_BAD_COMMAND);
    if (read.reply.len != 8) return fail(DOCK_BAD_LENGTH);
    // The mode tag is bytes 4 to 7 of the reply. A ring still running its application stops here,
    // before the descriptor is sent.
    if (ReadU32(read.reply.payload.data() + 4) != kModeBootLoader)
        return fail(DOCK_FLASH_MODE_FAILED);

    uint8_t descriptor[8];
    WriteU16(descriptor, static_cast<uint16_t>(romVersion));
    WriteU16(descriptor + 2, static_cast<uint16_t>(imageWords));
    WriteU32(descriptor + 4, modeTag);
    if (SendRequest(port, OP_IMAGE_INFO, descriptor, sizeof descriptor) <= 0)
        return fail(DOCK_SEND_FAILED);

    // Set only once the descriptor is out; SendNextBlock refuses to work without it.
    flashStarted = 1;
    DebugTrace("==Rlen===%d", read.count);
    DebugTrace("=%lld=end===", MillisecondsSince(started));
    DebugTrace("=in out =%d:%d===", port.InputQueueCount(), port.OutputQueueCount());
    return DOCK_OK;
}

// blocksSent is both the count and the index of the next block, from 0. With 17 declared words (68
// bytes), block 0 carries 64 bytes and block 1 the last 4 plus 60 of padding; each frame is 3 + 2
// + 64 = 69 bytes.
int FlashLink::SendNextBlock() {
    if (!port.isOpen) return DOCK_NOT_OPEN;
    if (!flashStarted || blocksSent >= blockCount) return DOCK_FAILED;

    uint8_t payload[2 + kBlockBytes];
    WriteU16(payload, static_cast<uint16_t>(blocksSent));
    const int declared = imageWords * 4;
    const int bytes = std::clamp(declared - nextOffset, 0, kBlockBytes);
    std::copy_n(image.begin() + nextOffset, bytes, payload + 2);
    std::fill(payload + 2 + bytes, payload + 2 + kBlockBytes, kBlockPadding);
    uint8_t frame[kRequestHeaderSize + sizeof payload];
    int size = BuildRequest(OP_IMAGE_BLOCK, payload, sizeof payload, frame);

    int result;
    if (port.Send(frame, size) == size) {
        ++blocksSent;
        nextOffset += kBlockBytes;
        result = blocksSent == blockCount ? DOCK_OK : DOCK_MORE_BLOCKS;
    } else {
        // The counters stay at the block that failed, and later calls return DOCK_FAILED until
        // BeginFlash starts over from block 0.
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
    // Bytes kept from earlier reads go too, or the next reply would be searched for among them.
    port.received.clear();
    DebugTrace("=%lld=Read===", MillisecondsSince(started));
}

// Responses 1 and 2 have results of their own only when they answer the request itself; in a poll,
// any response but 0 is DOCK_VERIFY_FAILED.
int FlashLink::Verify(bool send) {
    if (!port.isOpen) return DOCK_NOT_OPEN;
    if (send && SendRequest(port, OP_VERIFY) <= 0) return DOCK_SEND_FAILED;
    const auto started = std::chrono::steady_clock::now();
    ReplyRead read = ReadReply(port, kAnswerMs, kFlashLinkReplies, OP_VERIFY);
    DebugTrace("=%lld=Read===", MillisecondsSince(started));
    // The boot loader answers when its check is done, in as many pieces as
    // the line makes: part of an answer is no answer yet.
    if (!read.parsed) return DOCK_READ_FAILED;
    if (read.reply.opCode != OP_VERIFY) return DOCK_BAD_COMMAND;
    if (read.reply.len != 0) return DOCK_BAD_LENGTH;
    if (read.reply.response == 0) return DOCK_OK;
    if (send && read.reply.response == 2) return DOCK_VERIFY_RESPONSE_2;
    if (send && read.reply.response == 1) return DOCK_VERIFY_RESPONSE_1;
    return DOCK_VERIFY_FAILED;
}

int FlashLink::Restart(bool send, int pollMs) {
    if (!port.isOpen) return DOCK_NOT_OPEN;
    const auto started = std::chrono::steady_clock::now();
    if (send) {
        DebugTrace("ResetDevice===");
        if (SendRequest(port, OP_RESTART) <= 0) return DOCK_SEND_FAILED;
        DebugTrace("ResetDevice  Send===");
    }
    // The boot loader acknowledges with its own tag; the new application
    // announces itself with its tag, often in the same read. Whatever the
    // acknowledgement left behind stays for the poll. The 0 byte the
    // restarting ring sends first is skipped like any byte before a frame.
    const auto deadline = started + std::chrono::milliseconds(send ? kAnswerMs : pollMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The deadline can pass between two rounds, so the time left is held at 0 instead of going
        // negative.
        ReplyRead read = ReadReply(port, static_cast<int>(std::max<long long>(left, 0)),
                                   kFlashLinkReplies, OP_RESTART);
        DebugTrace("=%lld=Read===", MillisecondsSince(started));
        // Part of an answer, or noise, is no answer yet: the poll goes on.
        if (!read.parsed) return DOCK_READ_FAILED;
        if (read.reply.opCode != OP_RESTART) return DOCK_BAD_COMMAND;
        if (read.reply.len != 4) return DOCK_BAD_LENGTH;
        const uint32_t tag = ReadU32(read.reply.payload.data());
        if (send) {
            if (tag != kModeBootLoader) return DOCK_BAD_MODE_TAG;
            restartAcknowledged_ = true;
            return DOCK_OK;
        }
        if (tag == kModeApplication) return DOCK_OK;
        // An acknowledgement that came too late for the request's own read.
        if (tag == kModeBootLoader && !restartAcknowledged_) {
            restartAcknowledged_ = true;
            // The deadline stays fixed: with a pollMs of 10000, an acknowledgement after 300 ms
            // leaves 9700 ms for the announcement. A second boot loader tag is not passed over but
            // ends in DOCK_BAD_MODE_TAG.
            continue;
        }
        return DOCK_BAD_MODE_TAG;
    }
}

// Needs a port that is already open and never opens one. info is reset first, so nothing from an
// earlier answer survives a failure.
bool FlashLink::AskMode(DeviceInfo& info) {
    info = DeviceInfo{};
    if (!port.isOpen || SendRequest(port, OP_DEVICE_INFO) <= 0) return false;
    ReplyRead read = ReadReply(port, kBootInfoReplyMs, kFlashLinkReplies, OP_DEVICE_INFO);
    return read.parsed && ReadDeviceInfo(read.reply, info);
}

void FlashLink::CloseFlashPort() {
    // The callback belongs to the run that ends here; a later run on this port must not call it.
    port.progress = nullptr;
    port.Close();
}

} // namespace korvi
