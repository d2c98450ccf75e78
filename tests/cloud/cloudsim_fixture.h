// The stand-in cloud service on 127.0.0.1 for one test.
#pragma once

#include "temp_dir.h"
#include "tools/common/process.h"

#include <memory>
#include <string>
#include <vector>

class CloudSim {
public:
    explicit CloudSim(std::vector<std::string> options = {}) {
        std::vector<std::string> args{CLOUDSIM_PATH, "--log", Log(), "--upload-dir", dir_.Path()};
        args.insert(args.end(), options.begin(), options.end());
        child_ = std::make_unique<ChildProcess>(args);
    }
    const std::string& Url() const { return child_->FirstLine(); }
    std::string Log() const { return dir_ / "requests.log"; }
    std::string Requests() const { return ReadFile(Log()); }
    // A file the service received in the last archive.
    std::string Received(const std::string& name) const { return ReadFile(dir_ / name); }

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> child_;
};

inline const char* kTestToken = "korvi-test-token";
