#include "web/engine/script_binding.h"

#include "web/engine/script_bridge.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace korvi {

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
    // The event goes out a moment later (a microtask): a page that has just
    // rewritten its document has the listener back by then (below).
    function.setSourceCode(QStringLiteral("(function () {"
                                          " var later = window.queueMicrotask.bind(window);"
                                          " var Event = window.CustomEvent, target = document;"
                                          " window['%1'] = function (text) {"
                                          "   var detail = String(text);"
                                          "   later(function () {"
                                          "     target.dispatchEvent(new Event("
                                          "       'korvi:%1', { detail: detail })); }); };"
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
                       " function heard(e) {"
                       "   var text = String(e.detail);"
                       "   if (target) target.call(text); else waiting.push(text);"
                       " }"
                       " function listen() { document.addEventListener('korvi:%1', heard); }"
                       " listen();"
                       // document.open() erases every listener and empties the
                       // document: the emptying brings the listener back.
                       " new MutationObserver(listen).observe(document, { childList: true });"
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
