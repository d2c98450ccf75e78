// RingLink::DownloadDataFile: pulls one data file from the ring. The ring
// streams a header frame and data frames; the bytes are written to
// "yoki.tmp" in the device's folder as they are parsed, the file is moved to
// "<number>.dat" and only then acknowledged, so the ring drops its copy only
// once ours is safely stored.
#include "dock/dock_result.h"
#include "dock/ring_link.h"
#include "platform/atomic_file.h"
#include "platform/sha256.h"
#include "shell/paths.h"
#include "shell/text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

constexpr int kFileReadMs = 2000;
constexpr int kFileHeaderSize = 12;

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace

Placement PlaceUnderItsNumber(AtomicFileWriter& temp, const PulledFile& file) {
    // A name the ring used before may still hold a file that waits to be
    // sent: the new one goes beside it ("5-2.dat"), never over it. The same
    // bytes again are the same file, kept once.
    const std::string name = std::to_string(file.number) + ".dat";
    const AtomicFileWriter::Placed placed =
        temp.CommitUnderFreeName([&](int n) { return file.folder + NumberedName(name, n); });
    Placement out;
    out.path = placed.path;
    out.reason = placed.reason;
    out.kind = placed.path.empty() ? Placement::Kind::Failed
               : placed.existed    ? Placement::Kind::Known
                                   : Placement::Kind::Stored;
    return out;
}

int RingLink::DownloadDataFile(const std::atomic<bool>& cancel, const std::string& dataFolder) {
    lastDataFile.clear();
    storeFailedIn.clear();
    storeFailure.clear();
    lastWasKnown = false;
    lastFileNumber = 0;
    lastSha256.clear();
    lastAckAnswered = false;
    if (cancel) return DOCK_READ_FAILED; // nothing is asked of the ring after a cancel
    if (!port.Open(devicePath_)) return DOCK_OPEN_FAILED;
    port.cancel = &cancel;
    auto end = [this](int code) {
        port.cancel = nullptr;
        port.Close();
        return code;
    };

    std::string address;
    if (SendRequest(port, OP_DEVICE_ADDRESS) > 0) {
        ReplyRead read = ReadReply(port, kFileReadMs, kRingLinkReplies, OP_DEVICE_ADDRESS);
        if (read.parsed && read.reply.opCode == OP_DEVICE_ADDRESS && read.reply.len == 6)
            address = FormatDeviceAddress(read.reply.payload.data());
    }
    if (cancel) return end(DOCK_READ_FAILED);
    // Files are uploaded from their device's folder: without the address a
    // file would have no place, so it is not asked for and stays on the ring.
    if (address.empty()) {
        DebugTrace("no device address: the file stays on the ring");
        return end(DOCK_READ_FAILED);
    }

    // The folder is made (and its name synced) before the file is asked for:
    // a file that cannot be stored is left on the ring.
    const std::string base = dataFolder.empty() ? DataPath() : dataFolder;
    const std::string folder = base + address + "/";
    EnsureFolder(base);
    struct stat st {};
    const bool madeNow = ::stat(folder.c_str(), &st) != 0;
    if (!EnsureFolder(folder)) {
        storeFailedIn = folder;
        storeFailure = std::string("cannot make the folder: ") + std::strerror(errno);
        return end(DOCK_READ_FAILED);
    }
    if (madeNow) SyncFolder(base); // its name is kept before a file in it is acknowledged
    const std::string tempPath = folder + "yoki.tmp";
    AtomicFileWriter temp(tempPath, tempPath);
    if (!temp.IsOpen()) {
        storeFailedIn = folder;
        storeFailure = std::string("cannot write in it: ") + std::strerror(errno);
        return end(DOCK_READ_FAILED);
    }

    const auto started = std::chrono::steady_clock::now();
    if (!port.isOpen || SendRequest(port, OP_FILE_HEADER) <= 0) return end(DOCK_SEND_FAILED);

    int result = DOCK_FAILED;
    bool more = false;
    bool haveHeader = false;
    bool writeFailed = false;
    int writeError = 0;
    uint64_t expectedSize = 0;
    uint32_t fileNumber = 0;
    uint64_t received = 0;
    Sha256 content; // what tells this file from any other, whatever its number

    // Frame by frame, however the line cuts them: each within 2 s.
    while (!cancel) {
        ReplyRead read = ReadReply(port, kFileReadMs, kRingLinkReplies);
        if (!read.parsed) {
            DebugTrace(read.count > 0 ? "no parse packet" : "time out");
            break;
        }
        const ReplyRecord& frame = read.reply;
        if (frame.opCode != OP_FILE_HEADER && frame.opCode != OP_FILE_DATA) continue; // not ours
        if (frame.response > 1) {
            DebugTrace("error code :%d", frame.response);
            if (frame.response == 100 || frame.response == 6) result = DOCK_NO_DATA;
        } else {
            more = frame.response == 1;
            if (frame.len > 0) {
                if (frame.opCode == OP_FILE_HEADER) {
                    expectedSize = uint64_t{ReadU32(frame.payload.data() + 4)} + kFileHeaderSize;
                    fileNumber = ReadU32(frame.payload.data() + 8);
                    haveHeader = true;
                }
                content.Add(frame.payload.data(), frame.len);
                if (!writeFailed && !temp.Write(frame.payload.data(), frame.len)) {
                    writeFailed = true;
                    writeError = errno;
                }
                received += frame.len;
                if (port.progress)
                    port.progress(static_cast<int64_t>(received),
                                  static_cast<int64_t>(expectedSize));
            }
        }
        if (!more) {
            DebugTrace("=%lld=end===", MillisecondsSince(started));
            if (result != DOCK_NO_DATA) result = DOCK_OK;
            break;
        }
    }

    // A file is put in place (synced, renamed, its folder synced) only when
    // it arrived whole and reached the disk whole; only then is it
    // acknowledged, so the ring drops its copy only once ours is safe.
    if (result != DOCK_OK) {
        if (haveHeader) DebugTrace("lose header");
        DebugTrace("delete tmp file!");
        if (result != DOCK_NO_DATA) result = DOCK_READ_FAILED;
    } else if (!haveHeader) {
        DebugTrace("delete tmp file!");
        result = DOCK_READ_FAILED;
    } else if (writeFailed) {
        DebugTrace("write tmp file failed, delete tmp file!");
        result = DOCK_READ_FAILED;
        storeFailedIn = folder;
        storeFailure = std::string("cannot write in it: ") + std::strerror(writeError);
    } else if (received != expectedSize) {
        DebugTrace("check length error");
        result = DOCK_LENGTH_CHECK_FAILED;
        temp.Abandon(); // left for a look; the next download deletes it
    } else {
        DebugTrace("receive file finish!");
        PulledFile pulled{address, folder, content.HexDigest(), fileNumber, received};
        lastFileNumber = fileNumber;
        lastSha256 = pulled.sha256;
        Placement placed = placer ? placer(temp, pulled) : PlaceUnderItsNumber(temp, pulled);
        if (placed.kind != Placement::Kind::Failed) {
            lastDataFile = placed.path;
            lastWasKnown = placed.kind == Placement::Kind::Known;
            lastAckAnswered = AckDataFile();
            if (!lastAckAnswered) DebugTrace("the ring did not answer the acknowledgement");
        } else {
            // Not acknowledged: the ring keeps the file for the next sync.
            DebugTrace("MoveFile (%s) Failed!", (folder + std::to_string(fileNumber)).c_str());
            result = DOCK_READ_FAILED;
            storeFailedIn = folder;
            storeFailure = placed.reason;
        }
    }
    temp.Discard(); // whatever was not put in place
    return end(result);
}

} // namespace korvi
