// What the fault tests share: a ring simulator whose state file outlives it
// (a new one on the same file is the ring coming back), the bytes it sends
// for a data file, and the check that no data file the ring gave up is lost.
#pragma once

#include "temp_dir.h"
#include "tools/common/process.h"
#include "tools/common/ring_data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct RingFile {
    uint32_t number = 0;
    uint32_t size = 0; // data bytes
};

// The bytes ringsim sends for a file: its 12-byte header, then the data.
inline std::string RingFileBytes(const RingFile& file) {
    return ringsim::DataFileBytes(file.number, file.size, file.size);
}

// A data folder for korvi-cli: setting.ini names the dock and the service,
// session.ini holds the sign-in (its plain token: no Secret Service here).
inline void WriteCliSettings(const std::string& dataFolder, const std::string& server,
                             const std::string& dock, const std::string& token) {
    std::filesystem::create_directories(dataFolder);
    std::ofstream(dataFolder + "setting.ini")
        << "[Setting]\nServer=" << server << "\nDock=" << dock << "\n";
    std::ofstream(dataFolder + "session.ini")
        << "[Account]\nName=tester\nToken=" << token << "\nSocialType=mobile\nSocialId=10086\n";
}

// "key: value" lines of a ringsim state file.
inline std::map<std::string, std::string> ReadRingState(const std::string& path) {
    std::map<std::string, std::string> state;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t start = line.find_first_not_of(' ', colon + 1);
        state[line.substr(0, colon)] = start == std::string::npos ? "" : line.substr(start);
    }
    return state;
}

// The numbers of the data files the ring still holds.
inline std::vector<uint32_t> FilesOnRing(const std::string& statePath) {
    std::vector<uint32_t> numbers;
    std::istringstream files(ReadRingState(statePath)["files"]);
    for (std::string item; files >> item;)
        numbers.push_back(static_cast<uint32_t>(std::stoul(item.substr(0, item.find(':')))));
    return numbers;
}

// The ring on its dock; started again on the same state file it comes back
// with the files it still held.
class FaultyRing {
public:
    FaultyRing(const std::string& statePath, const std::vector<RingFile>& files,
               std::vector<std::string> options) {
        std::vector<std::string> args{RINGSIM_PATH, "--state", statePath};
        for (const RingFile& f : files) {
            args.push_back("--file");
            args.push_back(std::to_string(f.number) + ":" + std::to_string(f.size));
        }
        args.insert(args.end(), options.begin(), options.end());
        child_ = std::make_unique<ChildProcess>(args);
    }
    const std::string& Port() const { return child_->FirstLine(); }

private:
    std::unique_ptr<ChildProcess> child_;
};

// A korvi-cli run that goes on until it ends or is killed; its standard
// output goes to output (dropped when empty).
class CliRun {
public:
    explicit CliRun(std::vector<std::string> args, const std::string& output = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        args.insert(args.begin(), KORVI_CLI_PATH);
        auto argv = process_detail::Argv(args);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CliRun() { Kill(); }
    // True when it was still running and is killed now.
    bool Kill() {
        if (pid_ <= 0) return false;
        bool running = ::waitpid(pid_, &status_, WNOHANG) == 0;
        if (running) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
        pid_ = -1;
        return running;
    }
    // Waits for the end: the exit code, -1 when it did not exit by itself.
    int Wait() {
        if (pid_ > 0 && ::waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// Every file of files that the ring no longer holds is stored whole under
// its final name in deviceFolder, or whole in the service's received folder
// (empty: no service); every "*.dat" anywhere under dataFolder is whole.
inline void ExpectNothingLost(const std::vector<RingFile>& files, const std::string& statePath,
                              const std::string& dataFolder, const std::string& deviceFolder,
                              const std::string& received) {
    namespace fs = std::filesystem;
    const std::vector<uint32_t> onRing = FilesOnRing(statePath);
    for (const RingFile& f : files) {
        const bool held = std::find(onRing.begin(), onRing.end(), f.number) != onRing.end();
        if (held) continue;
        const std::string name = std::to_string(f.number) + ".dat";
        const std::string whole = RingFileBytes(f);
        const bool stored = ReadFile(deviceFolder + name) == whole;
        const bool sent = !received.empty() && ReadFile(received + "/" + name) == whole;
        EXPECT_TRUE(stored || sent) << name << " left the ring but is neither stored nor sent";
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dataFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->path().extension() != ".dat" || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue; // the service's replies (home.dat ...) are no data files
        const uint32_t number = static_cast<uint32_t>(std::stoul(name));
        bool whole = false;
        for (const RingFile& f : files)
            whole = whole || (f.number == number && ReadFile(it->path()) == RingFileBytes(f));
        EXPECT_TRUE(whole) << it->path() << " is under a final name but not whole";
    }
}

// The files of a ring as number and size: a ring reuses its numbers, so the
// number alone does not name a file.
inline std::vector<RingFile> FilesLeftOnRing(const std::string& statePath) {
    std::vector<RingFile> files;
    std::istringstream in(ReadRingState(statePath)["files"]);
    for (std::string item; in >> item;) {
        const size_t colon = item.find(':');
        files.push_back({static_cast<uint32_t>(std::stoul(item.substr(0, colon))),
                         static_cast<uint32_t>(std::stoul(item.substr(colon + 1)))});
    }
    return files;
}

struct DataFileCount {
    int gone = 0;  // files the ring gave up
    int lost = 0;  // of those, neither on disk whole nor with the service
    int twice = 0; // files the service received more than once
    int most = 0;  // the most times the service received one content
    int received = 0; // distinct contents the service received
};

// Every file of files (unique bytes each) the ring gave up is whole
// somewhere under dataFolder (a device folder, the archive) or was received
// by the service (its upload log); how many are lost, and how many the
// service received twice or more.
inline DataFileCount CountDataFiles(const std::vector<RingFile>& files,
                                    const std::string& statePath, const std::string& dataFolder,
                                    const std::string& uploadLog) {
    namespace fs = std::filesystem;
    std::map<std::string, int> received;
    {
        std::istringstream in(ReadFile(uploadLog));
        std::string device, name, size, digest;
        while (in >> device >> name >> size >> digest)
            ++received[digest];
    }
    std::set<std::string> onDisk;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dataFolder, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".dat")
            onDisk.insert(ringsim::Digest(ReadFile(it->path())));
    std::vector<RingFile> left = FilesLeftOnRing(statePath);
    DataFileCount count;
    for (const RingFile& f : files) {
        const auto held = std::find_if(left.begin(), left.end(), [&](const RingFile& l) {
            return l.number == f.number && l.size == f.size;
        });
        if (held != left.end()) {
            left.erase(held);
            continue;
        }
        ++count.gone;
        const std::string digest = ringsim::Digest(RingFileBytes(f));
        if (!onDisk.count(digest) && !received.count(digest)) ++count.lost;
    }
    for (const auto& [digest, times] : received) {
        if (times > 1) count.twice += times - 1;
        count.most = std::max(count.most, times);
        ++count.received;
    }
    return count;
}
