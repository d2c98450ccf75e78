#include "dock/port_numbers.h"

#include "platform/udev_ports.h"

#include <mutex>

namespace korvi {

namespace {
// Written on the UI thread, read by the worker's sync steps.
std::mutex g_lock;
std::string g_syncPort = "/dev/ttyUSB0";
std::string g_flashPort = "/dev/ttyUSB0";
} // namespace

std::string SyncPortNumber() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_syncPort;
}

std::string FlashPortNumber() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_flashPort;
}

void SetPortNumbers(const std::string& devicePath) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_syncPort = devicePath;
    g_flashPort = devicePath;
}

std::string FindDockPort() {
    return FirstMatchingTty(EnumerateTtyDevices(), "10c4", "ea60");
}

} // namespace korvi
