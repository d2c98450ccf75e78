/*
 * Opens the dock's port with a bounded retry and keeps it for a scope. RingSession gets the port
 * through OpenDockPort and closes it when destroyed. A session made while the port is open borrows
 * it, so nested jobs share one hold.
 */
#include "dock/ring_session.h"

#include <chrono>
#include <poll.h>

namespace korvi {

DockOpen OpenDockPort(DockPort& port, const std::string& path, const DockWait& wait) {
    using Clock = std::chrono::steady_clock;
    // Often enough to come in between two polls of the window.
    constexpr int kRetryMs = 20;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, wait.waitMs));
    DockOpen open;
    for (;;) {
        // Looked at before each attempt; access is then still Other or Busy, so Opened() is false.
        if (wait.cancel && *wait.cancel) {
            open.cancelled = true;
            return open;
        }
        const bool opened = port.Open(path);
        open.error = port.openError;
        open.access = opened ? PortAccess::Ok : port.Access();
        // Only Busy is retried; success and other failures end the wait.
        if (open.access != PortAccess::Busy) return open;
        if (!open.waited) {
            open.holders = PortHolders(path);
            open.waited = true;
            if (wait.waitMs > 0 && wait.waiting) wait.waiting(open.holders);
        }
        // Checked after the attempt, so waitMs 0 still tries once.
        if (Clock::now() >= deadline) {
            open.holders = PortHolders(path); // who has it now
            return open;
        }
        ::poll(nullptr, 0, kRetryMs);
    }
}

RingSession::RingSession(RingLink& ring, const DockWait& wait) : ring_(ring) {
    // ownsPort_ stays false: the outer holder closes the port.
    if (ring_.port.isOpen) {
        open_.access = PortAccess::Ok;
        return;
    }
    open_ = OpenDockPort(ring_.port, ring_.DevicePath(), wait);
    ownsPort_ = open_.Opened();
}

RingSession::~RingSession() {
    if (ownsPort_) ring_.port.Close();
}

} // namespace korvi

namespace korvi {

RingAnswer AskRing(const std::string& devicePath) {
    DockWait none;
    none.waitMs = 0;
    return AskRing(devicePath, none);
}

} // namespace korvi
