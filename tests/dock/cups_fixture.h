// A CUPS daemon of the test's own: private configuration, spool and state in
// a temporary folder, reached only through a Unix socket there, which
// CUPS_SERVER points libcups (and lpadmin) at while the object lives. Plus a
// network label printer's raw port (like port 9100) on 127.0.0.1, the device
// a queue sends its jobs to.
#pragma once

#include "temp_dir.h"
#include "tools/common/process.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

class CupsServer {
public:
    CupsServer() {
        const std::string root = dir_.Path();
        // Run as root, cupsd starts its backends as the user lp, who must
        // reach the spool files below this folder.
        ::chmod(root.c_str(), 0755);
        for (const char* sub : {"spool/temp", "state", "cache", "log"})
            std::filesystem::create_directories(dir_ / sub);
        Touch(dir_ / "cupsd.conf", "Listen " + Socket() +
                                       "\nBrowsing Off\nLogLevel info\n"
                                       "<Policy default>\n<Limit All>\nOrder Allow,Deny\n"
                                       "</Limit>\n</Policy>\n");
        Touch(dir_ / "cups-files.conf",
              "ServerRoot " + root + "\nStateDir " + root + "/state\nCacheDir " + root +
                  "/cache\nRequestRoot " + root + "/spool\nTempDir " + root +
                  "/spool/temp\nPrintcap " + root + "/printcap\nAccessLog " + root +
                  "/log/access_log\nPageLog " + root + "/log/page_log\nErrorLog stderr\n");
        Start();
    }
    ~CupsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    std::string Socket() const { return dir_ / "cupsd.sock"; }
    // True once cupsd listens on its socket.
    bool Running() const {
        std::lock_guard<std::mutex> guard(lock_);
        return listening_;
    }
    std::string Log() const {
        std::lock_guard<std::mutex> guard(lock_);
        return log_;
    }
    // Adds an enabled queue that sends to uri: raw without a model, else
    // with that driver. lpadmin's output when it failed.
    ProcessResult AddQueue(const std::string& name, const std::string& uri,
                           const std::string& model = {}) const {
        std::vector<std::string> args{LPADMIN_PATH, "-p", name, "-E", "-v", uri};
        if (!model.empty()) args.insert(args.end(), {"-m", model});
        return RunProcess(args);
    }

private:
    void Start() {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> args{CUPSD_PATH,          "-f", "-c",
                                      dir_ / "cupsd.conf", "-s", dir_ / "cups-files.conf"};
        auto argv = process_detail::Argv(args);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        reader_ = std::thread([this, fd = err[0]] { ReadLog(fd); });
        // cupsd logs this line once its socket accepts connections.
        std::unique_lock<std::mutex> guard(lock_);
        ready_.wait_for(guard, std::chrono::seconds(30), [this] { return listening_ || ended_; });
    }
    void ReadLog(int fd) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            std::lock_guard<std::mutex> guard(lock_);
            log_.append(buffer, static_cast<size_t>(n));
            if (log_.find("Listening to " + Socket()) != std::string::npos) listening_ = true;
            ready_.notify_all();
        }
        ::close(fd);
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
        ready_.notify_all();
    }

    TempDir dir_;
    ScopedEnv server_{"CUPS_SERVER", Socket().c_str()};
    pid_t pid_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::string log_;
    bool listening_ = false;
    bool ended_ = false;
};

// The raw port of a network label printer: takes one connection and keeps
// every byte until the sender closes it.
class PrinterPort {
public:
    PrinterPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~PrinterPort() { ::close(fd_); }
    PrinterPort(const PrinterPort&) = delete;
    PrinterPort& operator=(const PrinterPort&) = delete;

    std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    // The bytes of the next connection, once the sender has closed it.
    // Gives up when nothing happens for timeoutMs.
    std::string Receive(int timeoutMs = 30000) const {
        std::string bytes;
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) != 1) return bytes;
        int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return bytes;
        char buffer[4096];
        pollfd reading{connection, POLLIN, 0};
        while (::poll(&reading, 1, timeoutMs) == 1) {
            ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        ::close(connection);
        return bytes;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};
