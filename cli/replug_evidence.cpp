/*
 * Tells a re-plug by comparing the port's file with the one noted at Begin, and by flags that,
 * once set, stay set until the next Begin.
 */
#include "cli/replug_evidence.h"

#include <sys/stat.h>

namespace korvi {

PortFile PortFileOf(const std::string& path) {
    PortFile file;
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return file;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    file.changedSec = st.st_ctim.tv_sec;
    file.changedNsec = st.st_ctim.tv_nsec;
    return file;
}

void ReplugEvidence::Begin(const std::string& port) {
    *this = ReplugEvidence();
    port_ = port;
    file_ = PortFileOf(port);
}

void ReplugEvidence::OnUdevEvent(UsbEvent event) {
    if (event == UsbEvent::Removal) removed_ = true;
    // An arrival counts only after a removal seen since Begin; the other order proves nothing.
    if (event == UsbEvent::Arrival && removed_) arrivedAfterRemoval_ = true;
}

void ReplugEvidence::Look() {
    if (!port_.empty() && !(PortFileOf(port_) == file_)) lookedOther_ = true;
}

bool ReplugEvidence::Replugged() const {
    if (port_.empty()) return false;
    // Compared once more here, so a change since the last Look counts too.
    return lookedOther_ || arrivedAfterRemoval_ || !(PortFileOf(port_) == file_);
}

} // namespace korvi
