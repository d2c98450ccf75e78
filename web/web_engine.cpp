#include "web/web_engine.h"

#include "web/script_bridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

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

void BindScriptFunction(QWebEnginePage* page, const QString& name,
                        std::function<void(const QString&)> handler) {
    auto* bridge = new ScriptBridge(std::move(handler), page);
    auto* channel = page->webChannel() ? page->webChannel() : new QWebChannel(page);
    channel->registerObject(QStringLiteral("korvi_") + name, bridge);
    page->setWebChannel(channel);

    // The channel's script library, then the function the page calls.
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    library.open(QIODevice::ReadOnly);
    QWebEngineScript script;
    script.setName(QStringLiteral("korvi binding ") + name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(QString::fromUtf8(library.readAll()) +
                         QStringLiteral("\n(function () {"
                                        " var target = null;"
                                        " new QWebChannel(qt.webChannelTransport, function (c) {"
                                        "   target = c.objects['korvi_%1']; });"
                                        " window['%1'] = function (text) {"
                                        "   if (target) target.call(String(text)); };"
                                        "})();")
                             .arg(name));
    page->scripts().insert(script);
}

} // namespace korvi
