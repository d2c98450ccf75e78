// The embedded browser engine in one place: how it is started, its cookies,
// and the one profile every web view shares.
#pragma once

class QWebEngineProfile;

namespace korvi {

// Before the QApplication exists: settings the engine reads at start.
void PrepareWebEngine();
// The profile of every view; its cookies are the session's.
QWebEngineProfile* WebProfile();
// Forgets every cookie (sign-out, or a token the service refused).
void ClearEngineCookies();

} // namespace korvi
