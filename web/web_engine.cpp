#include "web/web_engine.h"

#include "web/script_bridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <unistd.h>

QT_BEGIN_NAMESPACE
// Qt GUI exports these (Qt WebEngine declares them the same way): the OpenGL
// context that every other context of the program shares.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace korvi {

namespace {

QOpenGLContext* deferredShareContext = nullptr;

void ForgetShareContext() {
    if (qt_gl_global_share_context() == deferredShareContext)
        qt_gl_set_global_share_context(nullptr);
    delete deferredShareContext;
    deferredShareContext = nullptr;
}

// The shared context is made when the engine starts, before its first view
// shares it.
void MakeShareContext() {
    QOpenGLContext* shared = qt_gl_global_share_context();
    if (!shared || shared != deferredShareContext || shared->isValid()) return;
    shared->setScreen(QGuiApplication::primaryScreen());
    shared->setFormat(QSurfaceFormat::defaultFormat());
    shared->create(); // without OpenGL the engine draws in software
}

} // namespace

void PrepareWebEngine() {
    // Chromium refuses to run its sandbox as root; everyone else keeps it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine needs one OpenGL context that all others share. Made while
    // the QApplication starts (by Qt for the attribute, or by the engine's
    // own start-up routine), it loads the OpenGL driver, tens of MiB with
    // Mesa, in every run, also in those that never show a web page. Set here
    // unmade, both leave it alone, and it is made when the engine starts.
    if (!qt_gl_global_share_context()) {
        deferredShareContext = new QOpenGLContext;
        qt_gl_set_global_share_context(deferredShareContext);
        qAddPostRoutine(ForgetShareContext);
    }
}

namespace {
bool started = false;
}

QWebEngineProfile* WebProfile() {
    if (!started) MakeShareContext();
    started = true;
    return QWebEngineProfile::defaultProfile();
}

bool WebEngineStarted() {
    return started;
}

void ClearEngineCookies() {
    // The profile is off the record: its cookies live in the engine's memory
    // only, so an engine that never started has none to forget.
    if (!started) return;
    WebProfile()->cookieStore()->deleteAllCookies();
}

void BindScriptFunction(QWebEnginePage* page, const QString& name,
                        std::function<void(const QString&)> handler) {
    auto* bridge = new ScriptBridge(std::move(handler), page);
    // The channel lives in a world of its own: page scripts never see its
    // transport, only the function below, which hands the text over by a DOM
    // event of the main frame's document.
    auto* channel = page->webChannel() ? page->webChannel() : new QWebChannel(page);
    channel->registerObject(QStringLiteral("korvi_") + name, bridge);
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

    QWebEngineScript function;
    function.setName(QStringLiteral("korvi function ") + name);
    function.setInjectionPoint(QWebEngineScript::DocumentCreation);
    function.setWorldId(QWebEngineScript::MainWorld);
    function.setRunsOnSubFrames(false);
    function.setSourceCode(QStringLiteral("(function () {"
                                          " window['%1'] = function (text) {"
                                          "   document.dispatchEvent(new CustomEvent("
                                          "     'korvi:%1', { detail: String(text) })); };"
                                          "})();")
                               .arg(name));
    page->scripts().insert(function);

    // The channel's script library, then the listener. Calls made before the
    // channel is ready wait for it instead of being lost.
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    library.open(QIODevice::ReadOnly);
    QWebEngineScript listener;
    listener.setName(QStringLiteral("korvi binding ") + name);
    listener.setInjectionPoint(QWebEngineScript::DocumentCreation);
    listener.setWorldId(QWebEngineScript::ApplicationWorld);
    listener.setRunsOnSubFrames(false);
    listener.setSourceCode(
        QString::fromUtf8(library.readAll()) +
        QStringLiteral("\n(function () {"
                       " var target = null, waiting = [];"
                       " document.addEventListener('korvi:%1', function (e) {"
                       "   var text = String(e.detail);"
                       "   if (target) target.call(text); else waiting.push(text);"
                       " });"
                       " new QWebChannel(qt.webChannelTransport, function (c) {"
                       "   target = c.objects['korvi_%1'];"
                       "   waiting.forEach(function (t) { target.call(t); });"
                       "   waiting = [];"
                       " });"
                       "})();")
            .arg(name));
    page->scripts().insert(listener);
}

} // namespace korvi
