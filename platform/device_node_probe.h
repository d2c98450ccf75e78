// Whether this user can use a serial port, and who else has it: read from
// the file system and /proc only, so the port itself is never opened.
#pragma once

#include <string>
#include <vector>

namespace korvi {

struct NodeHolder {
    int pid = 0;
    std::string name; // the process's comm
};

struct DeviceNodeState {
    bool exists = false;
    bool readWrite = false; // this user may open it for reading and writing
    int error = 0;          // errno of the failed stat or access
    std::string owner;      // user name (or number) of the device node
    std::string group;      // group name (or number)
    std::string mode;       // as ls shows it: "crw-rw----"
    // Other processes with the port open or flock'ed. Only processes this
    // user may look into are seen, plus every flock (/proc/locks).
    std::vector<NodeHolder> holders;
};

DeviceNodeState ProbeDeviceNode(const std::string& devicePath);

// Every process holding a lock on the node (this one included), from the
// kernel's lock table; empty when none is held or the node is gone.
std::vector<int> LockHolderPids(const std::string& devicePath);

// The name of the group owning the node; empty when it is root's (joining
// it is no fix) or cannot be told.
std::string DeviceGroupName(const std::string& devicePath);

// "crw-rw----" for a st_mode.
std::string ModeText(unsigned mode);

} // namespace korvi
