// The web engine's own messages (its start-up report, its warnings, the
// pages' console) go to the program's log, never to the terminal the
// program was started from; every other message goes where it went before.
#pragma once

namespace korvi {

// Before the engine starts, on the UI thread: installs the message handler
// (once), on top of
// whatever handler there was, and asks Chromium to log nothing of its own
// unless the user's QTWEBENGINE_CHROMIUM_FLAGS ask for its logging.
void SendEngineMessagesToLog();

// While one lives, Qt messages of no category of their own on the UI thread
// are taken for the engine's: around the calls into the engine that start or
// end it. From the first on, so are those of the engine's own threads.
class EngineSpeaks {
public:
    EngineSpeaks();
    ~EngineSpeaks();
    EngineSpeaks(const EngineSpeaks&) = delete;
    EngineSpeaks& operator=(const EngineSpeaks&) = delete;
};

} // namespace korvi
