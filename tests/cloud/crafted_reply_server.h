// A listener on 127.0.0.1 that answers every request with one fixed reply,
// written byte for byte: for header blocks no real server sends (LF-only or
// mixed line ends). It reads each request whole (headers, and a body of the
// announced length) before it answers, and keeps each one's first line.
#pragma once

#include "../loopback_listener.h"
#include <arpa/inet.h>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class CraftedReplyServer {
public:
    explicit CraftedReplyServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ListenOnLoopback(16, &port_);
        thread_ = std::thread([this] {
            for (;;) {
                int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return; // shut down
                std::string first = ReadRequest(client);
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    requestLines_.push_back(first);
                }
                ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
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
    int Requests() const { return static_cast<int>(RequestLines().size()); }
    // Their first lines, such as "POST /path HTTP/1.1".
    std::vector<std::string> RequestLines() const {
        std::lock_guard<std::mutex> guard(lock_);
        return requestLines_;
    }

private:
    // The request's first line.
    static std::string ReadRequest(int client) {
        std::string request;
        char buffer[4096];
        size_t end = std::string::npos;
        while ((end = request.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return request.substr(0, request.find("\r\n"));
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
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        return request.substr(0, request.find("\r\n"));
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    mutable std::mutex lock_;
    std::vector<std::string> requestLines_;
    std::thread thread_;
};
