#include "dock/frame.h"

#include <cstring>

namespace korvi {

bool IsCompleteFrame(const uint8_t* bytes, int count, const OpcodeSet& accepted) {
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
    std::memcpy(out.payload.data(), bytes + kReplyHeaderSize, out.len);
    consumed = kReplyHeaderSize + out.len;
    return true;
}

int BuildRequest(uint8_t opCode, const uint8_t* payload, uint8_t len, uint8_t* buffer) {
    buffer[0] = kFrameHeader;
    buffer[1] = opCode;
    buffer[2] = len;
    if (len > 0) std::memcpy(buffer + kRequestHeaderSize, payload, len);
    return kRequestHeaderSize + len;
}

} // namespace korvi
