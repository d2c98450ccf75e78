// The web part: Qt WebEngine and everything that needs it, in a module of
// its own (libkorvi-web.so) that the program loads when it first shows a web
// page. A run that shows none never loads the engine's libraries, which
// would otherwise cost every start-up tens of MiB and a good part of its
// time. Only Qt Widgets types cross between the two.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWidget;

namespace korvi {

// The service's invalid-token marker: a page that shows it in its address or
// title has been refused the session's token.
inline bool HasInvalidTokenMarker(const QString& text) {
    static const QString marker = QStringLiteral("yoki://InvalidToken");
    return text.size() >= marker.size() &&
           text.left(marker.size()).compare(marker, Qt::CaseInsensitive) == 0;
}

// What a live page tells the widget that hosts it, on the UI thread.
struct EnginePageHooks {
    // Wants a window of its own, after a click: the address, and the origin
    // of the frame that asked (empty when the engine did not say).
    std::function<void(const QUrl& address, const QUrl& askedBy)> openPage;
    // Asked for a window without a click that the engine let through.
    std::function<void(const QUrl& address, const QUrl& askedBy)> windowRefused;
    // Showed the marker: the origin of the frame that navigated there (or,
    // for a title, the page's address), and whether in its main frame (a
    // frame's own title never counts). The marker never loads.
    std::function<void(const QUrl& from, bool mainFrame)> invalidToken;
    std::function<void(bool ok)> loadFinished;
};

// One live page, a child widget of its host.
class EnginePage {
public:
    virtual ~EnginePage() = default;
    virtual QWidget* Widget() = 0;
    virtual void Load(const QUrl& address) = 0;
    virtual void Reload() = 0;
    virtual QUrl Url() const = 0;
    virtual QString Title() const = 0;
    // Gives the page's scripts a global function of that name, in the main
    // frame only; its first argument, as text, reaches handler on the UI
    // thread. Calls made before the page's channel is ready are delivered
    // once it is.
    virtual void BindScriptFunction(const QString& name,
                                    std::function<void(const QString&)> handler) = 0;
    // Runs a script in the page's main frame; its value goes to result.
    virtual void RunJavaScript(const QString& script,
                               std::function<void(const QVariant&)> result) = 0;
    // The page lifecycle's Discarded state: a hidden page gives up its
    // renderer process and keeps only its address and history. The engine
    // refuses it for a page on screen; whether it holds is Discarded().
    virtual void Discard() = 0;
    virtual bool Discarded() const = 0;
    // Back to the Active state: a discarded page loads its last address
    // again, its document asked of the service, never restored from the
    // cache (as the engine does by itself for a page shown again). Reload
    // does the same for a discarded page.
    virtual void Activate() = 0;
    // The id of the renderer process that draws the page; 0 while none does.
    virtual qint64 RendererPid() const = 0;
};

class WebPart {
public:
    virtual ~WebPart() = default;
    // Starts the engine with the first call. The page belongs to host (it
    // goes with it).
    virtual EnginePage* CreatePage(QWidget* host, EnginePageHooks hooks) = 0;
    // Forgets every cookie of the profile all pages share.
    virtual void ClearCookies() = 0;
    // The profile keeps its cookies in memory only, never on disk.
    virtual bool CookiesInMemoryOnly() const = 0;
};

// The module's one entry point.
extern "C" {
using WebPartEntry = WebPart* (*)();
inline constexpr const char* kWebPartEntryName = "korvi_web_part";
}

} // namespace korvi
