// A host on 127.0.0.1 that takes every connection in, reads its request and
// answers nothing until the test says so: a host that never answers, or
// answers late. It sees a client give up (the connection closed on its side)
// and lets go of every connection as it goes.
#pragma once

#include "loopback_listener.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class HeldHost {
public:
    HeldHost() {
        fd_ = ListenOnLoopback(16, &port_);
        if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { Serve(); });
    }
    ~HeldHost() {
        if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (const Connection& c : connections_)
            if (c.fd >= 0) ::close(c.fd);
        ::close(fd_);
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }
    HeldHost(const HeldHost&) = delete;
    HeldHost& operator=(const HeldHost&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Requests taken in whole so far, in the order they came.
    int Requests() const {
        std::lock_guard<std::mutex> guard(lock_);
        int n = 0;
        for (const Connection& c : connections_)
            n += c.request.find("\r\n\r\n") != std::string::npos;
        return n;
    }
    // The first line of request n (from 0), such as "GET /head.png HTTP/1.1".
    std::string RequestLine(int n) const {
        std::lock_guard<std::mutex> guard(lock_);
        if (n < 0 || n >= static_cast<int>(connections_.size())) return {};
        const std::string& r = connections_[n].request;
        return r.substr(0, r.find("\r\n"));
    }
    // Connection n is still held: its client has not given it up, and it
    // was not answered.
    bool Holding(int n) const {
        std::lock_guard<std::mutex> guard(lock_);
        return n >= 0 && n < static_cast<int>(connections_.size()) && connections_[n].fd >= 0 &&
               !connections_[n].answered;
    }
    // Answers request n with 200 OK and body, then ends the connection on
    // this side; false when its client had given it up.
    bool Answer(int n, const std::string& type, const std::string& body) {
        std::lock_guard<std::mutex> guard(lock_);
        if (n < 0 || n >= static_cast<int>(connections_.size())) return false;
        Connection& c = connections_[n];
        if (c.fd < 0 || c.answered) return false;
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                                  "\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
        c.answered = true;
        const bool sent =
            ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size());
        ::shutdown(c.fd, SHUT_WR);
        return sent;
    }

private:
    struct Connection {
        int fd = -1; // -1 once its client closed it
        std::string request;
        bool answered = false;
    };

    void Serve() {
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
            std::vector<size_t> which;
            {
                std::lock_guard<std::mutex> guard(lock_);
                for (size_t i = 0; i < connections_.size(); ++i) {
                    if (connections_[i].fd < 0) continue;
                    fds.push_back({connections_[i].fd, POLLIN, 0});
                    which.push_back(i);
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard<std::mutex> guard(lock_);
                if (client >= 0) connections_.push_back({client, {}, false});
            }
            for (size_t k = 2; k < fds.size(); ++k) {
                if (!fds[k].revents) continue;
                char buffer[4096];
                const ssize_t got = ::recv(fds[k].fd, buffer, sizeof buffer, 0);
                std::lock_guard<std::mutex> guard(lock_);
                Connection& c = connections_[which[k - 2]];
                if (got > 0) {
                    c.request.append(buffer, static_cast<size_t>(got));
                } else {
                    ::close(c.fd); // the client let go
                    c.fd = -1;
                }
            }
        }
    }

    int fd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex lock_;
    std::vector<Connection> connections_;
    std::thread thread_;
};
