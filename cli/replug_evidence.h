// What tells that the dock was pulled and plugged in again while watch was
// busy with it: its port's file is made anew at every plug-in (the kernel's
// device node, or udev's or the user's link to it), so another file, or none
// at a look, is another plug-in; and udev telling of a removal and then an
// arrival says so too (a link made again may look like the old one).
#pragma once

#include "platform/udev_monitor.h"

#include <string>
#include <sys/types.h>

namespace korvi {

// The file at a path itself (a link is not followed); all zero when there is
// none.
struct PortFile {
    dev_t device = 0;
    ino_t inode = 0;
    long long changedSec = 0; // its status change time
    long changedNsec = 0;
    bool operator==(const PortFile&) const = default;
};
PortFile PortFileOf(const std::string& path);

class ReplugEvidence {
public:
    // Begins again for the dock at port, as its file is now.
    void Begin(const std::string& port);
    void OnUdevEvent(UsbEvent event);
    // A look at the port's path.
    void Look();
    // Whether the dock is, or may be, another plug-in than at Begin.
    bool Replugged() const;

private:
    std::string port_;
    PortFile file_;
    bool lookedOther_ = false; // a look found another file, or none
    bool removed_ = false;
    bool arrivedAfterRemoval_ = false;
};

} // namespace korvi
