// RingLink::DownloadDataFile: pulls one data file from the ring. The ring
// streams a header frame and data frames; the bytes are written to
// "yoki.tmp" in the device's folder as they are parsed, the file is moved to
// "<number>.dat" and only then acknowledged, so the ring drops its copy only
// once ours is safely stored.
#include "dock/dock_result.h"
#include "dock/port_numbers.h"
#include "dock/ring_link.h"
#include "shell/paths.h"
#include "shell/text.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvi {

namespace {

constexpr int kFileReadMs = 2000;
constexpr size_t kAccumulationSize = 65536;
constexpr int kFileHeaderSize = 12;

// The temporary file: raw bytes, closed on every path.
class TempFile {
public:
    explicit TempFile(const std::string& path) {
        ::unlink(path.c_str());
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~TempFile() { Close(false); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // False when the bytes could not all be written.
    bool Write(const uint8_t* data, size_t size) {
        while (fd_ >= 0 && size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return fd_ >= 0;
    }
    // With sync, the bytes reach the disk first; false when that failed.
    bool Close(bool sync) {
        if (fd_ < 0) return false;
        bool ok = !sync || ::fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        return ok;
    }

private:
    int fd_ = -1;
};

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Makes a rename in the folder durable.
void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace

int RingLink::DownloadDataFile(const std::atomic<bool>& cancel) {
    lastDataFile.clear();
    if (!port.Open(SyncPortNumber())) return DOCK_OPEN_FAILED;

    std::string address;
    if (SendRequest(port, OP_DEVICE_ADDRESS) > 0) {
        ReplyRead read = ReadReply(port, kFileReadMs, kRingLinkReplies);
        if (read.parsed && read.reply.opCode == OP_DEVICE_ADDRESS && read.reply.len == 6)
            address = FormatDeviceAddress(read.reply.payload.data());
    }

    const auto started = std::chrono::steady_clock::now();
    if (!port.isOpen || SendRequest(port, OP_FILE_HEADER) <= 0) {
        port.Close();
        return DOCK_SEND_FAILED;
    }

    // Without an address the file goes straight into the data folder.
    const std::string folder = DataPath(address.empty() ? "" : address + "/");
    EnsureFolder(folder);
    const std::string tempPath = folder + "yoki.tmp";
    TempFile temp(tempPath);

    int result = DOCK_FAILED;
    bool more = false;
    bool haveHeader = false;
    bool writeFailed = false;
    uint64_t expectedSize = 0;
    uint32_t fileNumber = 0;
    uint64_t received = 0;
    std::vector<uint8_t> readBuffer(kReplyBufferSize);
    std::vector<uint8_t> pending(kAccumulationSize);
    size_t fill = 0;

    bool timedOut = false;
    while (!timedOut) {
        // Read until the buffer starts with a whole frame (or memory runs out).
        for (;;) {
            std::fill(readBuffer.begin(), readBuffer.end(), 0);
            int n = port.Receive(readBuffer.data(), kReplyBufferSize, kFileReadMs);
            if (n <= 0) {
                DebugTrace("time out");
                timedOut = true;
                break;
            }
            if (fill + static_cast<size_t>(n) > kAccumulationSize) {
                DebugTrace("memory out");
                break;
            }
            std::memcpy(pending.data() + fill, readBuffer.data(), static_cast<size_t>(n));
            fill += static_cast<size_t>(n);
            DebugTrace("==Rlen===%d", n);
            if (IsCompleteFrame(pending.data(), static_cast<int>(fill), kRingLinkReplies)) break;
        }
        if (timedOut) break;

        DebugTrace("=%lld=end===", MillisecondsSince(started));
        for (;;) {
            ReplyRecord frame{};
            int consumed = 0;
            if (!ParseReply(pending.data(), static_cast<int>(fill), kRingLinkReplies, frame,
                            consumed)) {
                DebugTrace("no parse packet");
                break;
            }
            std::memmove(pending.data(), pending.data() + consumed, fill - consumed);
            fill -= static_cast<size_t>(consumed);

            if (frame.opCode == OP_FILE_HEADER || frame.opCode == OP_FILE_DATA) {
                if (frame.response > 1) {
                    DebugTrace("error code :%d", frame.response);
                    if (frame.response == 100 || frame.response == 6) result = DOCK_NO_DATA;
                } else {
                    DebugTrace("==opCode:%d,response:%d,len:%d", frame.opCode, frame.response,
                               frame.len);
                    more = frame.response == 1;
                    if (frame.len > 0) {
                        if (frame.opCode == OP_FILE_HEADER) {
                            expectedSize =
                                uint64_t{ReadU32(frame.payload.data() + 4)} + kFileHeaderSize;
                            fileNumber = ReadU32(frame.payload.data() + 8);
                            haveHeader = true;
                        }
                        if (!temp.Write(frame.payload.data(), frame.len)) writeFailed = true;
                        received += frame.len;
                        if (port.progress)
                            port.progress->OnProgress(static_cast<int64_t>(received),
                                                      static_cast<int64_t>(expectedSize));
                    }
                }
            }
            if (cancel || !more || fill == 0 ||
                !IsCompleteFrame(pending.data(), static_cast<int>(fill), kRingLinkReplies))
                break;
        }
        if (!more && fill == 0 && result != DOCK_NO_DATA) result = DOCK_OK;
        if (cancel || !more) break;
    }

    // Only a complete, fully written file is synced to disk before it moves.
    bool keep = result == DOCK_OK && haveHeader && !writeFailed && received == expectedSize;
    if (!temp.Close(keep)) writeFailed = true;

    if (result != DOCK_OK) {
        if (haveHeader) DebugTrace("lose header");
        DebugTrace("delete tmp file!");
        ::unlink(tempPath.c_str());
        if (result != DOCK_NO_DATA) result = DOCK_READ_FAILED;
    } else if (!haveHeader) {
        DebugTrace("delete tmp file!");
        ::unlink(tempPath.c_str());
        result = DOCK_READ_FAILED;
    } else if (writeFailed) {
        // A file that did not reach the disk whole must never be acknowledged:
        // the ring would drop the only complete copy.
        DebugTrace("write tmp file failed, delete tmp file!");
        ::unlink(tempPath.c_str());
        result = DOCK_READ_FAILED;
    } else if (received != expectedSize) {
        DebugTrace("check length error");
        result = DOCK_LENGTH_CHECK_FAILED;
    } else {
        DebugTrace("receive file finish!");
        const std::string finalPath = folder + std::to_string(fileNumber) + ".dat";
        bool moved = ::rename(tempPath.c_str(), finalPath.c_str()) == 0;
        if (!moved && FileExists(finalPath)) {
            DebugTrace("(%s) is exist!", finalPath.c_str());
            ::unlink(finalPath.c_str());
            moved = ::rename(tempPath.c_str(), finalPath.c_str()) == 0;
        }
        if (moved) {
            SyncFolder(folder);
            lastDataFile = finalPath;
            AckDataFile();
        } else {
            // Not acknowledged: the ring keeps the file for the next sync.
            DebugTrace("MoveFile (%s) Failed!", finalPath.c_str());
            result = DOCK_READ_FAILED;
        }
    }
    port.Close();
    return result;
}

} // namespace korvi
