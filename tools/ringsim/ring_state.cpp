// The state file: what the program set and did, and the data files the
// ring still holds, for tests to read and for a ring that comes back.
#include "tools/ringsim/bytes.h"
#include "tools/ringsim/ring_model.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace ringsim {

// The key before the first colon is what ReadState looks up, so a key renamed here must be renamed
// there too. An empty stateFile means no state is kept.
void Ring::WriteState() const {
    if (o_.stateFile.empty()) return;
    // Written whole and renamed, so a reader never sees half a state.
    const std::string temp = o_.stateFile + ".tmp";
    {
        // The inner block ends the stream's life before the rename, so the text is flushed and the
        // file closed when it takes its final name.
        std::ofstream out(temp, std::ios::trunc);
        out << "mode: " << o_.mode << "\n"
            << "version: " << o_.version << "\n"
            << "clock: " << Hex(clock_) << "\n"
            << "clock-sets: " << clockSets_ << "\n"
            << "alarms: " << Hex(alarms_) << "\n"
            << "alarm-sets: " << alarmSets_ << "\n"
            << "files-acked: " << acks_ << "\n"
            << "files-left: " << o_.files.size() << "\n"
            << "files:";
        // Files 3 of 120 bytes and 4 of 64 give "files: 3:120 4:64"; no files leave a bare
        // "files:".
        for (const DataFile& file : o_.files)
            out << " " << file.number << ":" << file.size;
        out << "\n"
            << "stops: " << stops_ << "\n"
            << "init-mode: " << initModes_ << "\n"
            << "enter-flash: " << enterFlash_ << "\n"
            << "flash-descriptor: " << Hex(descriptor_) << "\n"
            << "flash-blocks: " << blocks_.size() << "\n"
            << "verifies: " << verifies_ << "\n"
            << "restarts: " << restarts_ << "\n"
            << "dropped-bytes: " << droppedBytes_ << "\n";
    }
    std::rename(temp.c_str(), o_.stateFile.c_str());
}

bool Ring::ReadState() {
    std::ifstream in(o_.stateFile);
    if (o_.stateFile.empty() || !in) return false;
    std::map<std::string, std::string> state;
    for (std::string line; std::getline(in, line);) {
        // Only the first colon splits the line, so "files: 3:120 4:64" keeps the colons in its
        // value.
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t start = line.find_first_not_of(' ', colon + 1);
        state[line.substr(0, colon)] = start == std::string::npos ? "" : line.substr(start);
    }
    // A bare "files:" was stored as an empty value and passes here as an empty list; a text
    // without that line is refused before the ring is changed.
    if (!state.count("files")) return false;
    o_.files.clear();
    std::istringstream files(state["files"]);
    for (std::string item; files >> item;) {
        size_t colon = item.find(':');
        if (colon == std::string::npos) return false;
        o_.files.push_back({static_cast<uint32_t>(std::stoul(item.substr(0, colon))),
                            static_cast<uint32_t>(std::stoul(item.substr(colon + 1)))});
    }
    // A missing key reads as an empty string and so as 0.
    auto number = [&state](const char* key) { return std::atoi(state[key].c_str()); };
    // Anything but exactly "A", a missing line included, becomes mode B.
    o_.mode = state["mode"] == "A" ? 'A' : 'B';
    o_.version = static_cast<uint16_t>(number("version"));
    // Clock and alarms were written through Hex, so they come back through Unhex, not as numbers.
    clock_ = Unhex(state["clock"]);
    alarms_ = Unhex(state["alarms"]);
    clockSets_ = number("clock-sets");
    alarmSets_ = number("alarm-sets");
    acks_ = number("files-acked");
    stops_ = number("stops");
    initModes_ = number("init-mode");
    enterFlash_ = number("enter-flash");
    verifies_ = number("verifies");
    restarts_ = number("restarts");
    return true;
}

} // namespace ringsim
