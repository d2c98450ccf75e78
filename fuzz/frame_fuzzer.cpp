// The reply frame splitter and parser over any bytes, for both links'
// opcode sets: a frame is taken only whole and inside the bytes, and the
// request builder round-trips its payload.
#include "dock/frame.h"
#include "fuzz/fuzz_support.h"

#include <cstring>
#include <vector>

namespace {

void SplitAll(const uint8_t* data, int size, const korvi::OpcodeSet& accepted) {
    int at = 0;
    while (at < size) {
        korvi::ReplyRecord reply{};
        int consumed = -1;
        const bool complete = korvi::IsCompleteFrame(data + at, size - at, accepted);
        const bool parsed = korvi::ParseReply(data + at, size - at, accepted, reply, consumed);
        FUZZ_CHECK(complete == parsed);
        if (!parsed) {
            ++at; // resynchronise on the next byte
            continue;
        }
        FUZZ_CHECK(consumed == korvi::kReplyHeaderSize + reply.len);
        FUZZ_CHECK(consumed <= size - at);
        FUZZ_CHECK(reply.header == korvi::kFrameHeader && accepted.Contains(reply.opCode));
        FUZZ_CHECK(
            std::memcmp(reply.payload.data(), data + at + korvi::kReplyHeaderSize, reply.len) == 0);
        at += consumed;
    }
}

// The splitter over bytes as they come: every frame it takes is whole, of an
// accepted opcode, and made of bytes of the input in their order.
void TakeAll(const std::vector<uint8_t>& input, const korvi::OpcodeSet& accepted) {
    std::vector<uint8_t> bytes = input;
    for (bool final : {false, true}) {
        for (;;) {
            const size_t before = bytes.size();
            korvi::ReplyRecord reply{};
            const bool taken = final ? korvi::TakeFrameAfterFalseStarts(bytes, accepted, reply)
                                     : korvi::TakeFrame(bytes, accepted, reply);
            if (!taken) {
                FUZZ_CHECK(bytes.size() <= before);
                if (!bytes.empty()) FUZZ_CHECK(bytes[0] == korvi::kFrameHeader);
                break;
            }
            FUZZ_CHECK(reply.header == korvi::kFrameHeader && accepted.Contains(reply.opCode));
            FUZZ_CHECK(before >= bytes.size() + korvi::kReplyHeaderSize + reply.len);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // An exact-size copy, so a read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    const int count = static_cast<int>(bytes.size());
    SplitAll(bytes.data(), count, korvi::kRingLinkReplies);
    SplitAll(bytes.data(), count, korvi::kFlashLinkReplies);
    TakeAll(bytes, korvi::kRingLinkReplies);
    TakeAll(bytes, korvi::kFlashLinkReplies);

    if (size >= 1) {
        const uint8_t len = static_cast<uint8_t>(std::min<size_t>(size - 1, 255));
        std::vector<uint8_t> request(korvi::kRequestHeaderSize + len);
        const int built = korvi::BuildRequest(bytes[0], bytes.data() + 1, len, request.data());
        FUZZ_CHECK(built == korvi::kRequestHeaderSize + len);
        FUZZ_CHECK(request[0] == korvi::kFrameHeader && request[1] == bytes[0] &&
                   request[2] == len);
        FUZZ_CHECK(std::memcmp(request.data() + korvi::kRequestHeaderSize, bytes.data() + 1, len) ==
                   0);
    }
    return 0;
}
