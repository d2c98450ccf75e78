// The "wkeWebkit" control: a live web page inside a layout. It tells its
// owner about two page events: an address the page wants opened in a window
// of its own, and the service's invalid-token marker "yoki://InvalidToken" in
// its address or title.
// The view makes its page, and with it starts the web engine, only when it
// is first shown or its page is first needed; an address set before then is
// loaded at that moment.
#pragma once

#include <QString>
#include <QWebEngineView>

#include <functional>

namespace korvi {

// True when text starts with "yoki://InvalidToken", case ignored.
bool HasInvalidTokenMarker(const QString& text);

class WebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);

    void SetURL(const QString& address);
    void Reload();
    QString LastUrl() const { return url_; }
    // The view's own page, made on first use. Hides QWebEngineView::page(),
    // which would make a plain page without the marker check.
    QWebEnginePage* page();
    bool HasPage() const { return page_ != nullptr; }

    // Called on the window's thread, while the page event happens.
    std::function<void(const QString& address)> onOpenPage;
    std::function<void()> onInvalidToken;

protected:
    // The layout's "URL" attribute (any case) loads the address.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CheckMarker(const QString& text);
    QString url_;
    QWebEnginePage* page_ = nullptr;
    bool loadPending_ = false; // url_ waits for the page
};

} // namespace korvi
