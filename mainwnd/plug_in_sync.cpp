#include "mainwnd/plug_in_sync.h"

namespace korvi {

bool PlugInSyncPolicy::Decide(const PlugInState& state) {
    if (state.port.empty()) {
        decided_.clear(); // gone: plugged in again, it is a new plug-in
        return false;
    }
    if (state.port == decided_) return false;
    if (!state.ringAnswers || !state.sessionKnown || state.syncRunning || state.modalOpen)
        return false;
    decided_ = state.port;
    return state.settingOn && state.signedIn;
}

void PlugInSyncPolicy::SyncStarted(const std::string& port) {
    if (!port.empty()) decided_ = port;
}

} // namespace korvi
