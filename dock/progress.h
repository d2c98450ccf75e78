// Progress callbacks of the dock operations: the sync window and the firmware
// dialog each implement one.
#pragma once

#include <cstdint>

namespace korvi {

class ProgressInterface {
public:
    virtual ~ProgressInterface() = default;
    virtual void OnProgress(int64_t done, int64_t total) = 0;
};

// Bytes of a data file received so far, and expected (0 until known).
class CSyncInterface : public ProgressInterface {};
// Firmware blocks written so far, and in all.
class CFirmwareInterface : public ProgressInterface {};

} // namespace korvi
