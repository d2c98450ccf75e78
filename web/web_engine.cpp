#include "web/web_engine.h"

#include <QCoreApplication>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <unistd.h>

namespace korvi {

void PrepareWebEngine() {
    // Chromium refuses to run its sandbox as root; everyone else keeps it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineProfile* WebProfile() {
    return QWebEngineProfile::defaultProfile();
}

void ClearEngineCookies() {
    WebProfile()->cookieStore()->deleteAllCookies();
}

} // namespace korvi
