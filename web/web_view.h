// The "wkeWebkit" control: a live web page inside a layout. It tells its
// owner about two page events: an address the page wants opened in a window
// of its own, and the service's invalid-token marker "yoki://InvalidToken" as
// the address the page goes to or as its title, heard only when the
// service's own page sends its main frame there (or has it as its title).
// The control is a plain widget until it is first shown or its page is
// first needed; then it loads the web part, which starts the engine, and
// makes its page. An address set before then is loaded at that moment.
// A page hidden for two minutes is let go (discarded: its renderer process
// ends, and with the last one the engine's helpers hold no page) and loads
// its last address again when it is shown, asking the service for it. Hidden is what Qt tells the
// control with its hide and show events: its page of the window or its
// dialog hidden, or its window minimised (which hides no widget but sends
// them the same events). A page shown again within the two minutes stays as
// it is, and a page on screen is never let go.
#pragma once

#include "web/web_part.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace korvi {

class WebView : public QWidget {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);

    void SetURL(const QString& address);
    void Reload();
    QString LastUrl() const { return url_; }
    bool HasPage() const { return page_ != nullptr; }
    // Makes the page now if there is none; false when the web part cannot be
    // loaded (the control then says so).
    bool MakePage();
    // What the page shows; empty without a page.
    QUrl PageUrl() const;
    QString Title() const;
    // Gives the page's scripts a global function (the page is made first).
    void BindScriptFunction(const QString& name, std::function<void(const QString&)> handler);
    // Runs a script in the page (made first); its value goes to result.
    void RunJavaScript(const QString& script, std::function<void(const QVariant&)> result = {});

    // Whether the page has been let go and not yet loaded again, and the
    // renderer process that draws it (0 for none).
    bool PageDiscarded() const { return discarded_; }
    qint64 RendererPid() const;
    // How long a page stays hidden before it is let go: two minutes, shorter
    // in the tests only.
    static void SetDiscardDelay(std::chrono::milliseconds delay);
    static std::chrono::milliseconds DiscardDelay();

    // The service's origin: only its pages may report the invalid-token
    // marker or have windows opened; none until set.
    void SetServiceOrigin(const QUrl& origin) { serviceOrigin_ = origin; }

    // Called on the window's thread, while the page event happens. A window
    // reaches onOpenPage only when the service's own page asked for it, in
    // its main frame (or a frame of its own), after a click, for a web
    // address; any other request is refused and logged.
    std::function<void(const QString& address)> onOpenPage;
    std::function<void()> onInvalidToken;

signals:
    void loadFinished(bool ok);

protected:
    // The layout's "URL" attribute (any case) loads the address.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnMarker(const QUrl& from, bool mainFrame);
    void OnWindowAsked(const QUrl& address, const QUrl& askedBy);
    // The page is live again; why, for the log.
    void NoteLoadedAgain(const char* why);
    void DiscardIfHidden();
    // Starts the two minutes for a live page that is hidden.
    void ArmDiscard();

    QString url_;
    QUrl serviceOrigin_;
    bool frameMarkerLogged_ = false; // each refusal is logged once per view
    bool originMarkerLogged_ = false;
    EnginePage* page_ = nullptr; // a child widget: goes with this one
    bool loadPending_ = false;   // url_ waits for the page
    bool shown_ = false;         // between a show event and a hide event
    bool discarded_ = false;     // let go; it loads again when needed
    QTimer discardTimer_;
};

} // namespace korvi
