// The embedded browser engine as the program sees it: what must be set
// before the QApplication exists, the web part loaded on first use, and the
// cookies of the one profile every web view shares; the engine's helper
// processes end with the program.
#pragma once

#include <QString>

namespace korvi {

class WebPart;

// Before the QApplication exists: settings the engine reads at start.
void PrepareWebEngine();
// The web part, loaded with the first call (Qt WebEngine's libraries with
// it); null when the module cannot be loaded, and then WebPartError() says
// why.
WebPart* LoadWebPart();
QString WebPartError();
// Whether a web page has been made, i.e. the engine runs.
bool WebEngineStarted();
// Called by the view that makes the first page.
void NoteWebEngineStarted();
// Forgets every cookie (sign-out, or a token the service refused).
void ClearEngineCookies();
// After the QApplication has gone, and the engine with it: ends the
// engine's helper processes and waits, bounded, until they are gone. The
// engine itself only asks its renderers to end and leaves its zygote to see
// the program's end, so without this they would outlive the program.
void EndWebEngineProcesses();

} // namespace korvi
