// The ring's boot loader: load a ROM image, switch the ring into its boot
// loader, write the image block by block, verify it and restart the ring.
// A flashing run keeps the port open from BeginFlash until CloseFlashPort;
// each step is one call so that a window can repaint between blocks.
#pragma once

#include "dock/dock_port.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvi {

inline constexpr size_t kRomImageSize = 262144;
inline constexpr int kBlockBytes = 64;

class FlashLink {
public:
    // A link to the dock at that device path.
    explicit FlashLink(std::string devicePath);
    const std::string& DevicePath() const { return devicePath_; }

    // Loads the file's first 262144 bytes and its header. False, with every
    // member cleared, when the file cannot be read, is shorter than its
    // header, or its header announces more words than the file holds.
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
    int SendNextBlock();
    // Discards whatever the boot loader sent during the transfer.
    void DrainInput();
    // send: ask the boot loader to check the image; otherwise poll its answer.
    int Verify(bool send);
    // send: ask for a restart; otherwise wait for the new application.
    int Restart(bool send);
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
    DockPort port;
    // The errno of the last failed open of either port (the switch into the
    // boot loader opens one of its own); 0 after one that succeeded.
    int openError = 0;

private:
    void SetHeader(const uint8_t* header);
    void ClearImage();
    std::string devicePath_;
};

} // namespace korvi
