// What the ring reports about itself: its firmware version, whether it sits
// in the dock, and which of its two programs answers. Both the application
// and the boot loader answer the information query.
#pragma once

#include "dock/frame.h"

#include <cstdint>

namespace korvi {

struct DeviceInfo {
    int16_t version = 0; // users see version >> 1
    int32_t ringPresent = 0;
    uint8_t reserved = 0;
    uint32_t modeTag = 0; // kModeBootLoader or kModeApplication
};

// Fills info from an information reply; false (info untouched) when the
// reply is no such one (another opcode, or not 8 bytes).
inline bool ReadDeviceInfo(const ReplyRecord& reply, DeviceInfo& info) {
    if (reply.opCode != OP_DEVICE_INFO || reply.len != 8) return false;
    const uint8_t* p = reply.payload.data();
    info.version = static_cast<int16_t>(ReadU16(p));
    info.ringPresent = ReadU16(p + 2);
    info.modeTag = ReadU32(p + 4);
    return true;
}

} // namespace korvi
