// The ring's boot loader: load a ROM image, switch the ring into its boot
// loader, write the image block by block, verify it and restart the ring.
// A flashing run keeps the port open from BeginFlash until CloseFlashPort;
// each step is one call so that a window can repaint between blocks.
#pragma once

#include "dock/device_info.h"
#include "dock/dock_port.h"
#include "dock/rom_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvi {

inline constexpr int kBlockBytes = 64;
// How long the new application is waited for after a restart, by default.
inline constexpr int kRestartPollMs = 10000;

class FlashLink {
public:
    // A link to the dock at that device path.
    explicit FlashLink(std::string devicePath);
    const std::string& DevicePath() const { return devicePath_; }

    // Loads the image file and its header. False, with every member
    // cleared and loadFault telling why, when the file cannot be read, is
    // larger than a whole image, is shorter than its header, or its header
    // declares more words than the file holds.
    bool LoadRomImage(const std::string& path);
    // Reads only the header of a file (the image is untouched); false when
    // the file cannot be opened.
    bool ReadRomHeader(const std::string& path);

    // Asks the ring's application to restart into its boot loader; opens and
    // closes the port itself.
    int EnterFlashMode();
    // Checks the image kind and the boot loader, sends the image descriptor
    // and leaves the port open.
    int BeginFlash();
    // Writes the next 64-byte block: 9 while more remain, 0 after the last.
    // A last block the declared words do not fill is padded with 0xFF.
    int SendNextBlock();
    // Discards whatever the boot loader sent during the transfer.
    void DrainInput();
    // send: ask the boot loader to check the image; otherwise poll its answer.
    int Verify(bool send);
    // send: ask for a restart (the boot loader acknowledges); otherwise wait
    // at most pollMs for the new application to announce itself. A late
    // acknowledgement met while waiting is passed over.
    int Restart(bool send, int pollMs = kRestartPollMs);
    // Asks whichever program runs on the open port for its information;
    // false when no such answer came.
    bool AskMode(DeviceInfo& info);
    void CloseFlashPort();

    std::vector<uint8_t> image;
    int16_t romVersion = 0;
    int32_t imageWords = 0;
    char imageKind = 0; // 'B' application image, 'A' otherwise
    uint32_t modeTag = 0;
    int32_t nextOffset = 0;
    int16_t blocksSent = 0;
    int16_t blockCount = 0;
    int32_t flashStarted = 0;
    size_t imageBytes = 0; // the loaded file's size
    ImageFault loadFault = ImageFault::NotLoaded;
    DockPort port;
    // The errno of the last failed open of either port (the switch into the
    // boot loader opens one of its own); 0 after one that succeeded.
    int openError = 0;

private:
    void SetHeader(const RomHeader& header);
    void ClearImage();
    std::string devicePath_;
    bool restartAcknowledged_ = false;
};

} // namespace korvi
