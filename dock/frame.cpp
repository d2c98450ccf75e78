/*
 * Cuts replies out of a raw byte stream and builds the requests. TakeFrame serves while more bytes
 * may come and keeps an unfinished frame at the front; TakeFrameAfterFalseStarts also searches
 * behind such a front.
 */
#include "dock/frame.h"

#include <cstddef>
#include <cstring>

namespace korvi {

bool IsCompleteFrame(const uint8_t* bytes, int count, const OpcodeSet& accepted) {
    // The count is tested first, so the four header bytes exist before they are read.
    return count >= kReplyHeaderSize && bytes[0] == kFrameHeader && accepted.Contains(bytes[1]) &&
           count - kReplyHeaderSize >= bytes[3];
}

bool ParseReply(const uint8_t* bytes, int count, const OpcodeSet& accepted, ReplyRecord& out,
                int& consumed) {
    if (!IsCompleteFrame(bytes, count, accepted)) return false;
    out.header = bytes[0];
    out.opCode = bytes[1];
    out.response = bytes[2];
    out.len = bytes[3];
    // len is one byte and payload holds 255, so the copy always fits.
    std::memcpy(out.payload.data(), bytes + kReplyHeaderSize, out.len);
    consumed = kReplyHeaderSize + out.len;
    return true;
}

namespace {

// Drops bytes until the front could start an accepted reply: its header,
// and its opcode once that has come.
void DropToCandidate(std::vector<uint8_t>& bytes, const OpcodeSet& accepted) {
    size_t start = 0;
    // A header in the last position is kept, since its opcode may come with the next read.
    while (start < bytes.size() &&
           !(bytes[start] == kFrameHeader &&
             (start + 1 == bytes.size() || accepted.Contains(bytes[start + 1]))))
        ++start;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
}

} // namespace

bool TakeFrame(std::vector<uint8_t>& bytes, const OpcodeSet& accepted, ReplyRecord& out) {
    DropToCandidate(bytes, accepted);
    int consumed = 0;
    if (!ParseReply(bytes.data(), static_cast<int>(bytes.size()), accepted, out, consumed))
        return false;
    bytes.erase(bytes.begin(), bytes.begin() + consumed);
    return true;
}

bool TakeFrameAfterFalseStarts(std::vector<uint8_t>& bytes, const OpcodeSet& accepted,
                               ReplyRecord& out) {
    if (TakeFrame(bytes, accepted, out)) return true;
    const int size = static_cast<int>(bytes.size());
    // With 77 01 00 FF 77 0F 00 00 the first header claims 255 payload bytes that are not there.
    // The search finds the whole reply at 4 and erases 4 + 4 = 8 bytes, false start included.
    for (int at = 1; at < size; ++at) {
        int consumed = 0;
        if (!ParseReply(bytes.data() + at, size - at, accepted, out, consumed)) continue;
        bytes.erase(bytes.begin(), bytes.begin() + at + consumed);
        return true;
    }
    return false; // kept: the rest of a frame may still come with a later read
}

int BuildRequest(uint8_t opCode, const uint8_t* payload, uint8_t len, uint8_t* buffer) {
    buffer[0] = kFrameHeader;
    buffer[1] = opCode;
    buffer[2] = len;
    // Without a payload the pointer is not touched, so it may be null.
    if (len > 0) std::memcpy(buffer + kRequestHeaderSize, payload, len);
    return kRequestHeaderSize + len;
}

} // namespace korvi
