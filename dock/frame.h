// The byte frames the program and the ring exchange through the dock.
// Request: 0x77, opCode, len, payload. Reply: 0x77, opCode, response, len,
// payload. No checksum: a frame is delimited by its header and length bytes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace korvi {

inline constexpr uint8_t kFrameHeader = 0x77;
inline constexpr int kRequestHeaderSize = 3;
inline constexpr int kReplyHeaderSize = 4;

enum OpCode : uint8_t {
    OP_DEVICE_INFO = 0x01,
    OP_IMAGE_INFO = 0x02,
    OP_IMAGE_BLOCK = 0x03,
    OP_ENTER_FLASH = 0x04,
    OP_FILE_HEADER = 0x05,
    OP_FILE_DATA = 0x06,
    OP_FILE_ACK = 0x07,
    OP_DEVICE_ADDRESS = 0x08,
    OP_SET_TIME = 0x09,
    OP_SET_ALARMS = 0x0A,
    OP_DEVICE_NAME = 0x0C,
    OP_VERIFY = 0x0F,
    OP_RESTART = 0x10,
    OP_STOP_TRANSFER = 0x13,
    OP_INIT_MODE = 0x14,
};

// Mode tags the ring reports: its boot loader ("AAAA") or its application.
inline constexpr uint32_t kModeBootLoader = 0x41414141;
inline constexpr uint32_t kModeApplication = 0x42424242;

// The reply opcodes one link accepts; any other opcode is not a frame for it.
class OpcodeSet {
public:
    constexpr OpcodeSet(std::initializer_list<uint8_t> opcodes) {
        for (uint8_t op : opcodes)
            member_[op] = true;
    }
    constexpr OpcodeSet() = default;
    constexpr bool Contains(uint8_t op) const { return member_[op]; }
    constexpr void Add(uint8_t op) { member_[op] = true; }

private:
    std::array<bool, 256> member_{};
};

// Application mode (RingLink) and boot loader (FlashLink).
inline constexpr OpcodeSet kRingLinkReplies{0x01, 0x05, 0x06, 0x08, 0x09, 0x0A,
                                            0x0B, 0x0C, 0x0D, 0x0E, 0x13};
inline constexpr OpcodeSet kFlashLinkReplies{0x01, 0x02, 0x03, 0x04, 0x0F, 0x10};

struct ReplyRecord {
    uint8_t header = 0;
    uint8_t opCode = 0;
    uint8_t response = 0;
    uint8_t len = 0;
    std::array<uint8_t, 255> payload{};
};

// True when the bytes start with a whole reply of an accepted opcode;
// trailing bytes are allowed.
bool IsCompleteFrame(const uint8_t* bytes, int count, const OpcodeSet& accepted);
// Parses the reply at the start of the bytes; consumed is set to its size.
bool ParseReply(const uint8_t* bytes, int count, const OpcodeSet& accepted, ReplyRecord& out,
                int& consumed);
// Takes the first whole reply of an accepted opcode off the front of bytes
// that arrived in any pieces. Bytes before a header that could start such a
// reply are dropped on the way; a header whose frame is not yet whole stays,
// waiting for the rest. False when no whole frame is at the front.
bool TakeFrame(std::vector<uint8_t>& bytes, const OpcodeSet& accepted, ReplyRecord& out);
// When a wait has ended without a whole frame: a header that never completed
// may be a false start (noise that looks like a header), so the search goes
// on behind it. False, with the bytes kept, when no whole frame is found.
bool TakeFrameAfterFalseStarts(std::vector<uint8_t>& bytes, const OpcodeSet& accepted,
                               ReplyRecord& out);
// Writes a request into buffer (room for 3 + len bytes); returns its size.
int BuildRequest(uint8_t opCode, const uint8_t* payload, uint8_t len, uint8_t* buffer);

// Little-endian numbers inside payloads.
inline uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace korvi
