/*
 * Answers questions about processes by reading the text files and descriptor links of a proc
 * folder afresh on every call, with no state kept between calls. A process may end between being
 * listed and being read; whatever cannot be read then turns into false, 0, an empty string or a
 * skipped entry, not an error. The searches by name and by descent both start from the same list
 * of numeric folder names.
 */
#include "platform/process_scan.h"

#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace korvi {

bool HoldsPtyMaster(int pid, int ptyIndex, const std::string& procFolder) {
    const std::string base = procFolder + "/" + std::to_string(pid);
    std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir((base + "/fd").c_str()), ::closedir);
    if (!fds) return false;
    while (const dirent* entry = ::readdir(fds.get())) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        char target[64] = {};
        const std::string link = base + "/fd/" + entry->d_name;
        // readlink ends nothing with a zero, so the path is built from the returned length. A
        // target cut at 63 bytes is longer than either name compared below and cannot match by
        // accident.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string path(target, static_cast<size_t>(n));
        if (path != "/dev/ptmx" && path != "/dev/pts/ptmx") continue;
        // The master's fdinfo names the terminal it drives.
        std::ifstream info(base + "/fdinfo/" + entry->d_name);
        std::string key;
        while (info >> key) {
            if (key != "tty-index:") continue;
            int index = -1;
            if (info >> index && index == ptyIndex) return true;
            // Leaves only this descriptor's fdinfo: the process may hold several masters, so the
            // next descriptor is still looked at.
            break;
        }
    }
    return false;
}

std::vector<int> ProcessIds(const std::string& procFolder) {
    std::vector<int> ids;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(procFolder.c_str()), ::closedir);
    if (!dir) return ids;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // At most nine digits, so std::stoi cannot overflow: 999999999 still fits an int.
        bool digits = !name.empty() && name.size() < 10;
        for (char c : name)
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) ids.push_back(std::stoi(name));
    }
    return ids;
}

std::string ProcessCommand(int pid, const std::string& procFolder) {
    std::ifstream in(procFolder + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

long long ProcessStartTime(int pid, const std::string& procFolder) {
    std::ifstream in(procFolder + "/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name in parentheses may hold spaces and ")": the fields
    // are counted from the last ")".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The first word after the ")" is field 3, so twenty reads end on field 22. In "7 (a) b) S 1
    // ..." the last ")" counts, and S is field 3.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return 0;
    return std::atoll(field.c_str());
}

// The test for a positive startTime matters: ProcessStartTime gives 0 for a process that is gone,
// and 0 would equal 0.
bool ProcessStillRuns(int pid, long long startTime, const std::string& procFolder) {
    return pid > 0 && startTime > 0 && ProcessStartTime(pid, procFolder) == startTime;
}

std::vector<int> ProcessDescendants(int pid, const std::string& procFolder) {
    std::vector<std::pair<int, int>> parents; // (process, its parent)
    for (int process : ProcessIds(procFolder)) {
        std::ifstream in(procFolder + "/" + std::to_string(process) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        int parent = 0;
        if (fields >> state >> parent) parents.emplace_back(process, parent);
    }
    // Result and work queue in one: with parents (11,10) and (12,11), pid 10 grows it to 10, 11,
    // 12, and pid itself is dropped at the end. It is walked by index because push_back may move
    // the elements.
    std::vector<int> found{pid};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [process, parent] : parents)
            if (parent == found[i]) found.push_back(process);
    found.erase(found.begin());
    return found;
}

std::vector<int> ProcessesNamed(const std::string& name, const std::string& procFolder) {
    std::vector<int> found;
    for (int pid : ProcessIds(procFolder))
        if (ProcessCommand(pid, procFolder) == name) found.push_back(pid);
    return found;
}

} // namespace korvi
