// The "wkeWebkit" control: a live web page inside a layout. It tells its
// owner about two page events: an address the page wants opened in a window
// of its own, and the service's invalid-token marker "yoki://InvalidToken" as
// the address the page goes to or as its title, heard only from the main
// frame of a page of the service's origin.
// The control is a plain widget until it is first shown or its page is
// first needed; then it loads the web part, which starts the engine, and
// makes its page. An address set before then is loaded at that moment.
#pragma once

#include "web/web_part.h"

#include <QString>
#include <QWidget>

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

    // The origin whose pages may report the invalid-token marker; none until set.
    void SetMarkerOrigin(const QUrl& origin) { markerOrigin_ = origin; }

    // Called on the window's thread, while the page event happens.
    std::function<void(const QString& address)> onOpenPage;
    std::function<void()> onInvalidToken;

signals:
    void loadFinished(bool ok);

protected:
    // The layout's "URL" attribute (any case) loads the address.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnMarker(const QUrl& page, bool mainFrame);

    QString url_;
    QUrl markerOrigin_;
    bool frameMarkerLogged_ = false; // each refusal is logged once per view
    bool originMarkerLogged_ = false;
    EnginePage* page_ = nullptr; // a child widget: goes with this one
    bool loadPending_ = false;   // url_ waits for the page
};

} // namespace korvi
