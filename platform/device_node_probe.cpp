/*
 * A serial port's node is described from stat, access and two sources under /proc. ProbeDeviceNode
 * reads owner, group, mode and access rights first, then gathers processes from their descriptor
 * lists and from the kernel's lock table, merging both by pid through AddHolder. LockHolderPids
 * and DeviceGroupName give single parts of that answer. Nothing is kept between calls, so a result
 * describes the moment it was taken.
 */
#include "platform/device_node_probe.h"

#include "platform/process_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace korvi {

namespace {

std::string UserName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    // The name is copied into a string, as getpwuid may reuse its buffer on the next call.
    return pw ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* gr = ::getgrgid(gid);
    return gr ? gr->gr_name : std::to_string(gid);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    // Two nodes for one character device differ in inode but share st_rdev, the device number, so
    // an opener that came through another node is matched too. Other files are compared by device
    // and inode.
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void AddHolder(std::vector<NodeHolder>& holders, int pid) {
    // Leaves out this process and, below, a pid already listed: one that has the port both open
    // and locked turns up in both searches.
    if (pid == ::getpid()) return;
    for (const NodeHolder& h : holders)
        if (h.pid == pid) return;
    holders.push_back({pid, ProcessCommand(pid)});
}

// Processes with a descriptor on the port.
void FindOpeners(const struct stat& port, std::vector<NodeHolder>& holders) {
    for (int pid : ProcessIds()) {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(fds.c_str()), ::closedir);
        if (!dir) continue; // another user's process, or gone
        while (const dirent* entry = ::readdir(dir.get())) {
            if (entry->d_name[0] == '.') continue;
            struct stat st {};
            // stat follows the /proc link to the open file itself. One match is enough, so the
            // process's other descriptors are skipped.
            if (::stat((fds + "/" + entry->d_name).c_str(), &st) == 0 && SameFile(st, port)) {
                AddHolder(holders, pid);
                break;
            }
        }
    }
}

// Processes holding a lock on the port's inode. A line of /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF" (major:minor:inode of the
// file system's device, in hex, and the inode).
std::vector<int> FindLockers(const struct stat& port) {
    std::vector<int> pids;
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind;
        // The arrow shifts the fields by one: in "1: -> FLOCK ADVISORY WRITE ..." kind first takes
        // the arrow and then FLOCK, so that pid and file land in the right places.
        if (kind == "->") fields >> kind; // a waiter, shown under the holder
        if (!(fields >> mode >> access >> pid >> file)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        // A holder outside this process's pid namespace (0) or an
        // open-file-description lock (-1) has no process to name.
        const int id = std::atoi(pid.c_str());
        // The table names the file system that holds the node, hence st_dev here and not the
        // st_rdev of SameFile.
        if (id > 0 && major == ::major(port.st_dev) && minor == ::minor(port.st_dev) &&
            inode == port.st_ino)
            pids.push_back(id);
    }
    // One process can stand on several lines (a lock taken through more than
    // one descriptor, waiters): each is named once.
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    return pids;
}

} // namespace

std::string ModeText(unsigned mode) {
    std::string text = S_ISCHR(mode)    ? "c"
                       : S_ISDIR(mode)  ? "d"
                       : S_ISLNK(mode)  ? "l"
                       : S_ISFIFO(mode) ? "p"
                       : S_ISSOCK(mode) ? "s"
                       : S_ISBLK(mode)  ? "b"
                                        : "-";
    const char* letters = "rwxrwxrwx";
    // 0400 is the owner's read bit and moves right one bit per letter: 0640 gives "rw-r-----".
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400u >> bit)) ? letters[bit] : '-';
    return text;
}

std::vector<int> LockHolderPids(const std::string& devicePath) {
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0) return {};
    return FindLockers(st);
}

std::string DeviceGroupName(const std::string& devicePath) {
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0 || st.st_gid == 0) return {};
    const group* gr = ::getgrgid(st.st_gid);
    return gr ? gr->gr_name : std::string();
}

DeviceNodeState ProbeDeviceNode(const std::string& devicePath) {
    DeviceNodeState access;
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0) {
        access.error = errno;
        return access;
    }
    access.exists = true;
    access.owner = UserName(st.st_uid);
    access.group = GroupName(st.st_gid);
    access.mode = ModeText(st.st_mode);
    access.readWrite = ::access(devicePath.c_str(), R_OK | W_OK) == 0;
    // errno has to be read before the searches below make further system calls.
    if (!access.readWrite) access.error = errno;
    FindOpeners(st, access.holders);
    for (int pid : FindLockers(st))
        AddHolder(access.holders, pid);
    std::sort(access.holders.begin(), access.holders.end(),
              [](const NodeHolder& a, const NodeHolder& b) { return a.pid < b.pid; });
    return access;
}

} // namespace korvi
