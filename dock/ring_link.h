// The ring's commands while it runs its application: clock, alarms, name and
// information, device address, data files, stop and initialisation mode.
// Inside a ring session (dock/ring_session.h) every command uses the job's
// open port; outside one, a command opens the port for itself alone.
#pragma once

#include "dock/device_info.h"
#include "dock/dock_holders.h"
#include "dock/dock_port.h"
#include "platform/atomic_file.h"
#include "shell/alarm.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace korvi {

// The 8 clock bytes: year (little-endian), month, day, hour, minute, second,
// weekday with Monday 1 ... Sunday 7.
std::array<uint8_t, 8> BuildTimePayload(const std::tm& local);

// Formats a 6-byte device address, last byte first, as 12 hex digits.
std::string FormatDeviceAddress(const uint8_t* bytes);

// The header of a data file: its number and size are in its first 12 bytes.
inline constexpr int kDataFileHeaderSize = 12;
// More than any ring holds: a header that declares more is no data file.
inline constexpr uint64_t kMostDataFileBytes = 16u << 20;

// A data file that has come whole and reached the disk, not yet in place.
struct PulledFile {
    std::string device; // the ring's address: its folder's name
    std::string folder; // that folder, ending in "/"
    std::string sha256; // of all its bytes
    uint32_t number = 0;
    uint64_t size = 0;
};
// What became of it: put in place (path), known already (the ring sent a
// file this computer has: it is not kept twice), or not stored (why).
struct Placement {
    enum class Kind { Stored, Known, Failed } kind = Kind::Failed;
    std::string path;
    std::string reason;
};
// Puts a pulled file in place; both Stored and Known are acknowledged.
using FilePlacer = std::function<Placement(AtomicFileWriter& temp, const PulledFile& file)>;

// The placement without a journal: the first free name of its number in
// its folder ("5.dat", "5-2.dat", ...); the same bytes under one of them
// are known.
Placement PlaceUnderItsNumber(AtomicFileWriter& temp, const PulledFile& file);

// What the ring said of itself; each part only when its reply came.
struct RingIdentity {
    std::string name;
    DeviceInfo info; // all zero unless infoAnswered
    bool nameAnswered = false;
    bool infoAnswered = false;
    bool Whole() const { return nameAnswered && infoAnswered; }
};

struct DockWait;

class RingLink {
public:
    // A link to the dock at that device path.
    explicit RingLink(std::string devicePath) : devicePath_(std::move(devicePath)) {}
    const std::string& DevicePath() const { return devicePath_; }

    // Sets the ring's clock to the local time.
    int SyncTime();
    int SetAlarms(const AlarmBlock& block);
    // The device name, then (once it came) the information.
    RingIdentity GetDeviceInfo();
    // Asks only for the information, which the boot loader answers too (it
    // does not know the name query): tells which of the two runs. False, with
    // info all zero, when no reply of 8 bytes came.
    bool GetModeInfo(DeviceInfo& info);
    // The ring answers as its boot loader: an update was cut short, and
    // only an update (korvi-cli flash, the window's 升级固件) repairs it.
    bool InBootLoader();
    // 12 hex digits, empty on failure.
    std::string GetDeviceAddress();
    // Tells the ring the last file is stored; only inside a download. True
    // when the ring answered it.
    bool AckDataFile();
    // Stops a transfer / enters the initialisation mode. The ring's answer is
    // not looked at; the result tells whether the request went out.
    int StopTransfer();
    // A transfer an ended run left going (the program was killed mid-file:
    // the ring streams on) would answer the next requests with its frames.
    // Listens for listenMs; when the ring sends unasked, tells it to stop
    // and waits until the line is quiet. True when it had to.
    bool StopStrayTransfer(int listenMs = 50);
    int EnterInitMode();
    // Pulls the ring's next data file into its device folder (data_download):
    // the folder of the ring's device address in dataFolder (DataPath() when
    // empty). Without the address nothing is asked for. A file whose name is
    // taken is stored beside the file there ("5-2.dat"). Looks at cancel
    // before every request and during every wait.
    int DownloadDataFile(const std::atomic<bool>& cancel, const std::string& dataFolder = {});

    DockPort port;
    // Path of the file the last successful download stored.
    std::string lastDataFile;
    // The folder the last download could not store its whole file in (full,
    // not writable, no folder), and why; empty otherwise.
    std::string storeFailedIn;
    std::string storeFailure;
    // The last file stored held the same bytes as one this computer has
    // already: the ring sent it again, and it is kept once.
    bool lastWasKnown = false;
    // The last file's number and content, and whether the ring answered its
    // acknowledgement (a ring that did not may offer the file again).
    uint32_t lastFileNumber = 0;
    std::string lastSha256;
    bool lastAckAnswered = false;
    // Puts each pulled file in place; empty: under the first free name of
    // its number in its folder.
    FilePlacer placer;

private:
    int PlaceAndAcknowledge(AtomicFileWriter& temp, const PulledFile& pulled);
    int SetWithAck(uint8_t opCode, const uint8_t* payload, uint8_t len);
    int SendOnly(uint8_t opCode, int drainMs);
    std::string devicePath_;
};

// What the ring in the dock says about itself: its application gives its
// name and information; a boot loader an update left behind gives only its
// information, and is told apart by its mode.
struct RingAnswer {
    std::string name; // empty from the boot loader or when nothing answered
    DeviceInfo info;  // all zero when nothing answered
    bool nameAnswered = false, infoAnswered = false;
    bool bootLoader = false; // the boot loader answered
    // Why the port would not open (then nothing was asked); Ok once it did.
    PortAccess access = PortAccess::Ok;
    std::vector<NodeHolder> holders; // who held it, when it was Busy
    // Other programs with the port open when a reply did not come: they
    // may have read it.
    std::vector<NodeHolder> openers;
    bool Answered() const { return nameAnswered || bootLoader; }
};
// Asks in one hold of the port; by default (the window's poll) a port
// another program holds is not waited for.
RingAnswer AskRing(const std::string& devicePath, const DockWait& wait);
RingAnswer AskRing(const std::string& devicePath);

} // namespace korvi
