// The embedded browser engine in one place: how it is started, its cookies,
// and the one profile every web view shares.
#pragma once

#include <QString>

#include <functional>

class QWebEnginePage;
class QWebEngineProfile;

namespace korvi {

// Before the QApplication exists: settings the engine reads at start.
void PrepareWebEngine();
// The profile of every view; its cookies are the session's. The engine
// starts with the first call.
QWebEngineProfile* WebProfile();
// Whether WebProfile() has been called, i.e. the engine runs.
bool WebEngineStarted();
// Forgets every cookie (sign-out, or a token the service refused).
void ClearEngineCookies();

// Gives the page's scripts a global function of that name, in the main
// frame only; its first argument, as text, reaches handler on the UI thread
// (the login page hands over its login reply through "AppCall"). Calls made
// before the page's channel is ready are delivered once it is. The handler
// decides whether the page that called may be heard (its address).
void BindScriptFunction(QWebEnginePage* page, const QString& name,
                        std::function<void(const QString&)> handler);

} // namespace korvi
