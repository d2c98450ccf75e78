// The port for one of the ring's commands: the job's, when a ring session
// holds it open, else opened for this command alone and closed after it.
#pragma once

#include "dock/dock_port.h"

#include <string>

namespace korvi {

class PortUse {
public:
    PortUse(DockPort& port, const std::string& path) : port_(port) {
        if (!port_.isOpen) opened_ = port_.Open(path);
    }
    ~PortUse() {
        if (opened_) port_.Close();
    }
    PortUse(const PortUse&) = delete;
    PortUse& operator=(const PortUse&) = delete;
    bool Ready() const { return port_.isOpen; }

private:
    DockPort& port_;
    bool opened_ = false;
};

} // namespace korvi
