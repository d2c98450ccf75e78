// A ring job's hold of the dock: the port is opened once for a whole sync,
// download, update or query and kept to the job's end. Its lock (every korvi
// program takes it: the window's poll, korvi-cli, watch) keeps another
// program's requests from coming between the job's, and another program's
// job is waited for a bounded time instead of failing at once.
#pragma once

#include "dock/dock_holders.h"
#include "dock/dock_port.h"
#include "dock/ring_link.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace korvi {

// How long a command waits for a dock another program holds: longer than
// the window's query of the ring, or a plug-in's probe by ModemManager.
inline constexpr int kDockBusyWaitMs = 20000;

struct DockWait {
    int waitMs = kDockBusyWaitMs; // 0: not at all (the window's poll skips instead)
    // Called once, when the port is found held, with who holds it.
    std::function<void(const std::vector<NodeHolder>&)> waiting;
    const std::atomic<bool>* cancel = nullptr;
};

struct DockOpen {
    PortAccess access = PortAccess::Other;
    int error = 0;                   // the errno of the last open that failed
    std::vector<NodeHolder> holders; // who held it, when it was busy
    bool waited = false;             // it was busy at first
    bool cancelled = false;          // the cancel ended the wait
    bool Opened() const { return access == PortAccess::Ok; }
};

// Opens the port at path; while another program holds it, tries again every
// few milliseconds for at most wait.waitMs, saying so once.
DockOpen OpenDockPort(DockPort& port, const std::string& path, const DockWait& wait = {});

class RingSession {
public:
    // Opens ring's port for the job (when it is not open already).
    explicit RingSession(RingLink& ring, const DockWait& wait = {});
    ~RingSession();
    RingSession(const RingSession&) = delete;
    RingSession& operator=(const RingSession&) = delete;

    bool Opened() const { return open_.Opened(); }
    const DockOpen& Open() const { return open_; }

private:
    RingLink& ring_;
    DockOpen open_;
    bool ownsPort_ = false;
};

} // namespace korvi
