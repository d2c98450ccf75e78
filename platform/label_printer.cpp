#include "platform/label_printer.h"
#include "platform/unique_fd.h"

#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace korvi {

namespace {

// A connection to the print server waits this long to be set up.
constexpr int kConnectMs = 30000;

PrintResult Failed(std::string why) {
    return {PrintStatus::Failed, why.empty() ? "unknown error" : std::move(why)};
}

PrintResult ToDevice(const std::string& path, std::string_view job) {
    // Without O_CREAT: a printer that is not there must not become a file of
    // its name. O_NONBLOCK for the open only, so that a device nobody serves
    // (a FIFO without a reader) fails at once instead of hanging.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) return Failed(errno == ENOENT ? "no such device" : std::strerror(errno));
    int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        return Failed(std::strerror(errno));
    while (!job.empty()) {
        ssize_t n = ::write(fd.Get(), job.data(), job.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failed(std::strerror(errno));
        if (n == 0) return Failed("the device took no more bytes");
        job.remove_prefix(static_cast<size_t>(n));
    }
    return {PrintStatus::Ok, {}};
}

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};

PrintResult ToQueue(const std::string& queue, std::string_view job) {
    // The configuration is read afresh for every job (libcups otherwise keeps
    // the first server it found for the thread's life), and the job gets a
    // connection of its own, closed with it.
    cupsSetServer(nullptr);
    const char* server = cupsServer();
    std::unique_ptr<http_t, HttpCloser> http(httpConnect2(
        server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr));
    if (!http) return Failed(std::string("cannot reach the print server ") + server);

    const char* title = "label";
    int id = cupsCreateJob(http.get(), queue.c_str(), title, 0, nullptr);
    if (id <= 0) return Failed(cupsLastErrorString());
    if (cupsStartDocument(http.get(), queue.c_str(), id, title, CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        std::string why = cupsLastErrorString();
        cupsCancelJob2(http.get(), queue.c_str(), id, 0);
        return Failed(why);
    }
    bool written = cupsWriteRequestData(http.get(), job.data(), job.size()) == HTTP_STATUS_CONTINUE;
    ipp_status_t finished = cupsFinishDocument(http.get(), queue.c_str());
    if (written && finished <= IPP_STATUS_OK_EVENTS_COMPLETE) return {PrintStatus::Ok, {}};
    std::string why = written ? cupsLastErrorString() : "the print server took no more bytes";
    cupsCancelJob2(http.get(), queue.c_str(), id, 0);
    return Failed(why);
}

} // namespace

PrintResult PrintRawJob(const std::string& printer, std::string_view job) {
    if (printer.empty()) return Failed("no printer named");
    return printer.front() == '/' ? ToDevice(printer, job) : ToQueue(printer, job);
}

} // namespace korvi
