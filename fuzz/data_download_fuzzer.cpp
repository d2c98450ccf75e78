// The data file download loop reading from a scripted dock: a pseudo-terminal
// whose far end answers the address request with the first chunk of the
// input and the file request with the rest, then hangs up, so every run ends
// as soon as the bytes are used up. Whatever the ring sends, a file is only
// put in place (and acknowledged) whole, and no temporary file is left
// behind except after a length mismatch.
#include "dock/dock_result.h"
#include "dock/ring_link.h"
#include "fuzz/fuzz_support.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPollMs = 5;

// Waits for one request (3 bytes: no request of the download has a payload).
bool ReadRequest(int master, const std::atomic<bool>& stop) {
    uint8_t request[3];
    size_t got = 0;
    while (got < sizeof request && !stop) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, kPollMs) <= 0) continue;
        ssize_t n = ::read(master, request + got, sizeof request - got);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }
    return got == sizeof request;
}

bool WriteChunk(int master, const std::vector<uint8_t>& bytes, const std::atomic<bool>& stop) {
    size_t sent = 0;
    while (sent < bytes.size() && !stop) {
        pollfd pfd{master, POLLOUT, 0};
        if (::poll(&pfd, 1, kPollMs) <= 0) continue;
        ssize_t n = ::write(master, bytes.data() + sent, bytes.size() - sent);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (errno != EAGAIN && errno != EINTR)
            return false;
    }
    return sent == bytes.size();
}

// Waits until the program has read every byte the dock sent: a hang-up
// drops what is still queued.
void WaitUntilRead(int slave, const std::atomic<bool>& stop) {
    ::usleep(1000); // the bytes reach the queue a moment after the write
    int queued = 0;
    while (!stop && ::ioctl(slave, FIONREAD, &queued) == 0 && queued > 0)
        ::usleep(500);
}

// The dock's side; closing the master end hangs the line up.
void Respond(int masterFd, int slaveFd, std::vector<uint8_t> addressReply,
             std::vector<uint8_t> fileStream, const std::atomic<bool>& stop) {
    korvi::UniqueFd master(masterFd);
    korvi::UniqueFd slave(slaveFd);
    if (!ReadRequest(master.Get(), stop) || !WriteChunk(master.Get(), addressReply, stop)) return;
    if (!ReadRequest(master.Get(), stop)) return;
    if (WriteChunk(master.Get(), fileStream, stop)) WaitUntilRead(slave.Get(), stop);
}

bool IsTempFile(const std::filesystem::path& p) {
    return p.filename() == "yoki.tmp";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    // The address reply: 0 to 15 bytes of the input, then a whole address
    // frame, so its read ends at once whatever came before.
    size_t addressBytes = size == 0 ? 0 : std::min<size_t>(data[0] % 16, size - 1);
    std::vector<uint8_t> addressReply(data + (size ? 1 : 0), data + (size ? 1 : 0) + addressBytes);
    addressReply.insert(addressReply.end(), {0x77, 0x08, 0x00, 0x06, 1, 2, 3, 4, 5, 6});
    const size_t streamStart = size ? 1 + addressBytes : 0;
    std::vector<uint8_t> fileStream(data + streamStart, data + size);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    FUZZ_CHECK(master >= 0);
    FUZZ_CHECK(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const std::string slave = ::ptsname(master);
    // Held open by the dock's side only to see how much input is queued.
    const int slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    FUZZ_CHECK(slaveFd >= 0);

    TempDir folder;
    FUZZ_CHECK(!folder.Path().empty());
    korvi::RingLink link(slave);
    std::atomic<bool> stop{false};
    // The responder owns the master end from here on.
    std::thread dock(Respond, master, slaveFd, std::move(addressReply), std::move(fileStream),
                     std::cref(stop));

    std::atomic<bool> cancel{false};
    const int result = link.DownloadDataFile(cancel, folder.Path() + "/");
    stop = true;
    dock.join();

    FUZZ_CHECK((result == korvi::DOCK_OK) == !link.lastDataFile.empty());
    std::error_code ec;
    if (!link.lastDataFile.empty()) {
        const std::filesystem::path stored(link.lastDataFile);
        FUZZ_CHECK(std::filesystem::is_regular_file(stored, ec));
        FUZZ_CHECK(stored.extension() == ".dat");
        // Header: 4 bytes, the data's size, the file number.
        const std::string bytes = ReadFile(link.lastDataFile);
        FUZZ_CHECK(bytes.size() >= 12);
    }
    // Nothing else on disk: no file under a final name but the stored one,
    // no temporary file but after a length mismatch (left for a look).
    for (auto it = std::filesystem::recursive_directory_iterator(folder.Path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (IsTempFile(it->path()))
            FUZZ_CHECK(result == korvi::DOCK_LENGTH_CHECK_FAILED);
        else
            FUZZ_CHECK(it->path().string() == link.lastDataFile);
    }
    return 0;
}
