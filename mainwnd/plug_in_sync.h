// When a dock plugged in starts a sync by itself: once per plug-in, as soon
// as the ring in it answers, if the user has asked for it. The window feeds
// each answer of the dock monitor in and starts a sync when told to.
#pragma once

#include <string>

namespace korvi {

// What the window knows when the dock monitor has asked the ring.
struct PlugInState {
    std::string port;          // the dock's port; empty: no dock
    bool ringAnswers = false;  // a ring sits in the dock and runs its application
    bool settingOn = false;    // "Sync" "OnPlugIn"
    bool sessionKnown = false; // the Secret Service has told who is signed in
    bool signedIn = false;     // a sync would have a session to upload with
    bool syncRunning = false;  // a sync (or a cancelled one winding down) has the ring
    bool modalOpen = false;    // a dialog (the firmware update) has the ring
};

class PlugInSyncPolicy {
public:
    // True: start a sync now. The plug-in is decided at the first answer
    // that nothing holds back: a sync or a dialog that has the ring, or a
    // session not known yet, delays it; a dock without a ring waits for
    // one. Once decided (started, or not because the setting is off or
    // nobody is signed in) the same dock starts nothing more until it goes;
    // another dock is a new plug-in.
    bool Decide(const PlugInState& state);
    // A sync started by the user counts as this dock's sync.
    void SyncStarted(const std::string& port);

private:
    std::string decided_; // the dock whose plug-in has been decided
};

} // namespace korvi
