// The ring simulator on its pseudo-terminal, with its state file, and the
// data folder of the test: what the dock tests talk to.
#pragma once

#include "temp_dir.h"
#include "tools/common/process.h"

#include <gtest/gtest.h>

#include "dock/dock_port.h"

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <unistd.h>

class RingSim {
public:
    explicit RingSim(std::vector<std::string> options = {}) {
        std::vector<std::string> args{RINGSIM_PATH, "--state", State(), "--request-log",
                                      File("requests.txt")};
        args.insert(args.end(), options.begin(), options.end());
        child_ = std::make_unique<ChildProcess>(args);
        port_ = child_->FirstLine();
    }
    // The dock's port: the simulator's pseudo-terminal, the latest one after
    // a reconnection.
    const std::string& Port() const { return port_; }
    // Waits (at most 20 s) until the simulator, run with
    // --hangup-after-blocks, has hung up its terminal and opened a new one:
    // the new port, empty when none came.
    std::string WaitForReconnect() {
        std::string port = child_->NextLine(std::chrono::seconds(20));
        if (!port.empty()) port_ = port;
        return port;
    }
    std::string State() const { return dir_ / "state.txt"; }
    std::string File(const std::string& name) const { return dir_ / name; }

    // The opcode of every request the ring took so far, in order, as two hex
    // digits ("0C" the name query).
    std::vector<std::string> Requests() const {
        std::vector<std::string> ops;
        std::istringstream in(ReadFile(File("requests.txt")));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) ops.push_back(line);
        return ops;
    }
    // Waits (at most 20 s) until the ring's state holds value at key: the
    // ring takes a request a moment after the program sent it. True when it
    // came.
    bool WaitForState(const std::string& key, const std::string& value) const {
        for (int tick = 0; tick < 2000; ++tick) {
            if (ReadState()[key] == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // What the ring keeps of what it was sent, by key.
    std::map<std::string, std::string> ReadState() const {
        std::map<std::string, std::string> state;
        std::istringstream in(ReadFile(State()));
        for (std::string line; std::getline(in, line);) {
            // Every line is "key: value" (the value may be empty).
            size_t colon = line.find(": ");
            if (colon != std::string::npos) state[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return state;
    }

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> child_;
    std::string port_;
};

// A ring simulator and a data folder of the test's own.
// The image the simulator saved as flashed (--flash-out). It is saved just
// after the verification's answer goes out, so it is waited for (the
// simulator puts it in place whole), at most ten seconds; empty if it never
// came.
inline std::string FlashedImage(const std::string& path) {
    for (int tick = 0; tick < 2000 && ::access(path.c_str(), F_OK) != 0; ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ReadFile(path);
}

class DockTest : public testing::Test {
protected:
    void StartSim(std::vector<std::string> options = {}) {
        // The simulator before has ended (and freed its terminal) before the
        // next one starts: nothing can reach the old one by its old path.
        sim_.reset();
        sim_ = std::make_unique<RingSim>(std::move(options));
        ASSERT_FALSE(sim_->Port().empty()) << "ringsim did not start";
    }
    // The simulator's pseudo-terminal: the dock's port.
    std::string Port() const { return sim_ ? sim_->Port() : std::string(); }
    std::string DataFolder() const { return data_.Path() + "/korvi/"; }

    TempDir data_;
    ScopedEnv xdg_{"XDG_DATA_HOME", data_.Path().c_str()};
    std::unique_ptr<RingSim> sim_;
};

// Every byte run sent to the dock, in hex, while an object of this lives.
class SentFrames {
public:
    SentFrames() {
        std::lock_guard<std::mutex> guard(Lock());
        Frames().clear();
        korvi::SetFrameObserver(Record);
    }
    ~SentFrames() { korvi::SetFrameObserver(nullptr); }
    std::vector<std::string> Get() const {
        std::lock_guard<std::mutex> guard(Lock());
        return Frames();
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Frames() {
        static std::vector<std::string> frames;
        return frames;
    }
    static void Record(bool sent, const uint8_t* bytes, int count) {
        if (!sent) return;
        std::string hex;
        char digits[3];
        for (int i = 0; i < count; ++i) {
            std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
            hex += digits;
        }
        std::lock_guard<std::mutex> guard(Lock());
        Frames().push_back(hex);
    }
};
