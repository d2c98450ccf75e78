// A listener on 127.0.0.1 that answers every request with one fixed reply,
// written byte for byte: for header blocks no real server sends (LF-only or
// mixed line ends). It reads each request whole (headers, and a body of the
// announced length) before it answers, and counts the requests.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class CraftedReplyServer {
public:
    explicit CraftedReplyServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return; // shut down
                ReadRequest(client);
                requests_++;
                ::write(client, reply_.data(), reply_.size());
                ::shutdown(client, SHUT_WR);
                ::close(client);
            }
        });
    }
    ~CraftedReplyServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    CraftedReplyServer(const CraftedReplyServer&) = delete;
    CraftedReplyServer& operator=(const CraftedReplyServer&) = delete;

    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Requests answered so far (each was read whole before its answer).
    int Requests() const { return requests_; }

private:
    static void ReadRequest(int client) {
        std::string request;
        char buffer[4096];
        size_t end = std::string::npos;
        while ((end = request.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, static_cast<size_t>(n));
        }
        size_t length = 0;
        for (size_t at = request.find("\r\n"); at != std::string::npos && at < end;
             at = request.find("\r\n", at + 2)) {
            static const char kName[] = "\r\nContent-Length:";
            if (strncasecmp(request.c_str() + at, kName, sizeof kName - 1) == 0)
                length = std::strtoul(request.c_str() + at + sizeof kName - 1, nullptr, 10);
        }
        size_t have = request.size() - (end + 4);
        while (have < length) {
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            have += static_cast<size_t>(n);
        }
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};
