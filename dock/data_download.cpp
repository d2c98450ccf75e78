// RingLink::DownloadDataFile: pulls one data file from the ring. The ring
// streams a header frame and data frames; the bytes are written to
// "yoki.tmp" in the device's folder as they are parsed, the file is moved to
// "<number>.dat" and only then acknowledged, so the ring drops its copy only
// once ours is safely stored.
#include "dock/dock_result.h"
#include "dock/port_use.h"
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

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// The device address names the folder the files are uploaded from; empty
// when the ring did not give it.
std::string AskAddress(DockPort& port) {
    if (SendRequest(port, OP_DEVICE_ADDRESS) <= 0) return {};
    ReplyRead read = ReadReply(port, kFileReadMs, kRingLinkReplies, OP_DEVICE_ADDRESS);
    if (read.parsed && read.reply.opCode == OP_DEVICE_ADDRESS && read.reply.len == 6)
        return FormatDeviceAddress(read.reply.payload.data());
    return {};
}

// The device's folder, made (and its name synced) before the file is asked
// for: a file that cannot be stored is left on the ring. Empty, with why,
// when it cannot be made.
std::string MakeDeviceFolder(const std::string& base, const std::string& address,
                             std::string& why) {
    const std::string folder = base + address + "/";
    EnsureFolder(base);
    struct stat st {};
    const bool madeNow = ::stat(folder.c_str(), &st) != 0;
    if (!EnsureFolder(folder)) {
        why = std::string("cannot make the folder: ") + std::strerror(errno);
        return {};
    }
    if (madeNow) SyncFolder(base); // its name is kept before a file in it is acknowledged
    return folder;
}

// What came of the stream.
struct Stream {
    int result = DOCK_FAILED;
    bool haveHeader = false;
    bool tooLong = false; // more came than the header declared, or than any ring holds
    bool writeFailed = false;
    int writeError = 0;
    uint64_t expectedSize = 0;
    uint32_t number = 0;
    uint64_t received = 0;
    std::string sha256;
};

// Takes frames, however the line cuts them (each within 2 s), into temp
// until the ring says the file has ended, it has none, or something goes
// wrong. A stream that goes on past its size is stopped at once.
Stream ReadStream(DockPort& port, AtomicFileWriter& temp, const std::atomic<bool>& cancel) {
    Stream s;
    Sha256 content; // what tells this file from any other, whatever its number
    const auto started = std::chrono::steady_clock::now();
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
            if (frame.response == 100 || frame.response == 6) s.result = DOCK_NO_DATA;
            break;
        }
        const bool more = frame.response == 1;
        if (frame.len > 0) {
            if (frame.opCode == OP_FILE_HEADER) {
                // The header's number and size are in its first 12 bytes.
                if (frame.len < kDataFileHeaderSize || s.haveHeader) {
                    DebugTrace("bad header frame, len:%d", frame.len);
                    s.result = DOCK_BAD_LENGTH;
                    break;
                }
                s.expectedSize = uint64_t{ReadU32(frame.payload.data() + 4)} + kDataFileHeaderSize;
                s.number = ReadU32(frame.payload.data() + 8);
                s.haveHeader = true;
            }
            s.received += frame.len;
            const uint64_t most = s.haveHeader ? s.expectedSize : 0;
            if (!s.haveHeader || s.received > most || most > kMostDataFileBytes) {
                DebugTrace("more than the header declared: %llu",
                           static_cast<unsigned long long>(s.received));
                s.tooLong = true;
                s.result = DOCK_LENGTH_CHECK_FAILED;
                break;
            }
            content.Add(frame.payload.data(), frame.len);
            if (!s.writeFailed && !temp.Write(frame.payload.data(), frame.len)) {
                s.writeFailed = true;
                s.writeError = errno;
            }
            if (port.progress)
                port.progress(static_cast<int64_t>(s.received),
                              static_cast<int64_t>(s.expectedSize));
        }
        if (!more) {
            DebugTrace("=%lld=end===", MillisecondsSince(started));
            s.result = DOCK_OK;
            break;
        }
    }
    s.sha256 = content.HexDigest();
    return s;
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
    PortUse use(port, devicePath_);
    if (!use.Ready()) return DOCK_OPEN_FAILED;
    const std::atomic<bool>* const jobCancel = port.cancel;
    port.cancel = &cancel;
    struct Restore {
        DockPort& port;
        const std::atomic<bool>* cancel;
        ~Restore() { port.cancel = cancel; }
    } restore{port, jobCancel};

    // Files are uploaded from their device's folder: without the address a
    // file would have no place, so it is not asked for and stays on the ring.
    const std::string address = AskAddress(port);
    if (cancel) return DOCK_READ_FAILED;
    if (address.empty()) {
        DebugTrace("no device address: the file stays on the ring");
        return DOCK_READ_FAILED;
    }
    std::string why;
    const std::string folder =
        MakeDeviceFolder(dataFolder.empty() ? DataPath() : dataFolder, address, why);
    if (folder.empty()) {
        storeFailedIn =
            dataFolder.empty() ? DataPath() + address + "/" : dataFolder + address + "/";
        storeFailure = why;
        return DOCK_READ_FAILED;
    }
    const std::string tempPath = folder + "yoki.tmp";
    AtomicFileWriter temp(tempPath, tempPath);
    if (!temp.IsOpen()) {
        storeFailedIn = folder;
        storeFailure = std::string("cannot write in it: ") + std::strerror(errno);
        return DOCK_READ_FAILED;
    }

    if (SendRequest(port, OP_FILE_HEADER) <= 0) return DOCK_SEND_FAILED;
    const Stream s = ReadStream(port, temp, cancel);
    // A ring that streams on past what it declared is told to stop: what it
    // sends is not this file, and is not written anywhere.
    if (s.tooLong || s.result == DOCK_BAD_LENGTH) StopTransfer();

    // A file is put in place (synced, renamed, its folder synced) only when
    // it arrived whole and reached the disk whole; only then is it
    // acknowledged, so the ring drops its copy only once ours is safe.
    int result = s.result;
    if (result == DOCK_NO_DATA || result == DOCK_LENGTH_CHECK_FAILED || result == DOCK_BAD_LENGTH) {
        DebugTrace("delete tmp file!");
    } else if (result != DOCK_OK || !s.haveHeader) {
        if (s.haveHeader) DebugTrace("lose header");
        DebugTrace("delete tmp file!");
        result = DOCK_READ_FAILED;
    } else if (s.writeFailed) {
        DebugTrace("write tmp file failed, delete tmp file!");
        result = DOCK_READ_FAILED;
        storeFailedIn = folder;
        storeFailure = std::string("cannot write in it: ") + std::strerror(s.writeError);
    } else if (s.received != s.expectedSize) {
        DebugTrace("check length error");
        result = DOCK_LENGTH_CHECK_FAILED;
        temp.Abandon(); // left for a look; the next download deletes it
    } else {
        DebugTrace("receive file finish!");
        result = PlaceAndAcknowledge(temp, {address, folder, s.sha256, s.number, s.received});
    }
    temp.Discard(); // whatever was not put in place
    return result;
}

int RingLink::PlaceAndAcknowledge(AtomicFileWriter& temp, const PulledFile& pulled) {
    lastFileNumber = pulled.number;
    lastSha256 = pulled.sha256;
    Placement placed = placer ? placer(temp, pulled) : PlaceUnderItsNumber(temp, pulled);
    if (placed.kind == Placement::Kind::Failed) {
        // Not acknowledged: the ring keeps the file for the next sync.
        DebugTrace("MoveFile (%s) Failed!",
                   (pulled.folder + std::to_string(pulled.number)).c_str());
        storeFailedIn = pulled.folder;
        storeFailure = placed.reason;
        return DOCK_READ_FAILED;
    }
    lastDataFile = placed.path;
    lastWasKnown = placed.kind == Placement::Kind::Known;
    lastAckAnswered = AckDataFile();
    if (!lastAckAnswered) DebugTrace("the ring did not answer the acknowledgement");
    return DOCK_OK;
}

} // namespace korvi
