// The stand-in cloud service on 127.0.0.1 for one test.
#pragma once

#include "temp_dir.h"
#include "tools/common/process.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class CloudSim {
public:
    explicit CloudSim(std::vector<std::string> options = {}) {
        std::vector<std::string> args{CLOUDSIM_PATH,  "--log",        Log(),
                                      "--upload-dir", dir_.Path(),    "--request-log",
                                      RequestLog(),   "--upload-log", UploadLog()};
        args.insert(args.end(), options.begin(), options.end());
        child_ = std::make_unique<ChildProcess>(args);
    }
    const std::string& Url() const { return child_->FirstLine(); }
    std::string Log() const { return dir_ / "requests.log"; }
    std::string Requests() const { return ReadFile(Log()); }
    // Every request whole (method, target, headers, body), as it came in.
    std::string RequestLog() const { return dir_ / "requests-whole.log"; }
    std::string WholeRequests() const { return ReadFile(RequestLog()); }
    // The service logs a request once its answer is out: a client may have
    // the answer first. Waits (at most 10 s) until the log holds text.
    bool Logged(const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Requests().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // A file the service received in the last archive.
    std::string Received(const std::string& name) const { return ReadFile(dir_ / name); }
    // Every file of every archive received, in order: "device name size digest".
    std::string UploadLog() const { return dir_ / "uploads.log"; }
    std::vector<std::string> Uploads() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(UploadLog()));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> child_;
};

inline const char* kTestToken = "korvi-test-token";
// cloudsim --second-account: its token and the phone its login reply is for.
inline const char* kSecondToken = "korvi-second-token";
inline const char* kSecondPhone = "13900000000";
