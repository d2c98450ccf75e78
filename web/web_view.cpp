#include "web/web_view.h"

#include "web/web_engine.h"

#include <QDynamicPropertyChangeEvent>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace korvi {

namespace {

const QString kMarker = QStringLiteral("yoki://InvalidToken");

// Blocks navigation to the marker (no engine knows the scheme) after
// reporting it.
class MarkerPage : public QWebEnginePage {
public:
    MarkerPage(QWebEngineProfile* profile, std::function<void(const QString&)> marker,
               QObject* parent)
        : QWebEnginePage(profile, parent), marker_(std::move(marker)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (HasInvalidTokenMarker(url.toString())) {
            marker_(url.toString());
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    std::function<void(const QString&)> marker_;
};

} // namespace

bool HasInvalidTokenMarker(const QString& text) {
    return text.size() >= kMarker.size() &&
           text.left(kMarker.size()).compare(kMarker, Qt::CaseInsensitive) == 0;
}

WebView::WebView(QWidget* parent) : QWebEngineView(parent) {}

QWebEnginePage* WebView::page() {
    if (page_) return page_;
    auto* page = new MarkerPage(
        WebProfile(), [this](const QString& text) { CheckMarker(text); }, this);
    page_ = page;
    setPage(page);
    // Pages may ask for windows of their own; they open in the web page dialog.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    connect(page, &QWebEnginePage::urlChanged, this,
            [this](const QUrl& url) { CheckMarker(url.toString()); });
    connect(page, &QWebEnginePage::titleChanged, this,
            [this](const QString& title) { CheckMarker(title); });
    // A page that asks for a window of its own: the owner opens the address.
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                if (onOpenPage) onOpenPage(request.requestedUrl().toString());
            });
    if (loadPending_) {
        loadPending_ = false;
        page->load(QUrl(url_));
    }
    return page;
}

void WebView::CheckMarker(const QString& text) {
    if (onInvalidToken && HasInvalidTokenMarker(text)) onInvalidToken();
}

void WebView::SetURL(const QString& address) {
    url_ = address;
    // A view nobody has seen yet keeps the address for its first showing.
    if (!page_) {
        loadPending_ = true;
        return;
    }
    loadPending_ = false;
    page()->load(QUrl(address));
}

void WebView::Reload() {
    if (page_) page_->triggerAction(QWebEnginePage::Reload);
}

void WebView::showEvent(QShowEvent* event) {
    page(); // the engine starts with the first view shown
    QWebEngineView::showEvent(event);
}

// Without a page, hiding and closing concern only the widget: the view's
// own handlers would make a page, and start the engine, just to tell it.
void WebView::hideEvent(QHideEvent* event) {
    if (page_)
        QWebEngineView::hideEvent(event);
    else
        QWidget::hideEvent(event);
}

void WebView::closeEvent(QCloseEvent* event) {
    if (page_)
        QWebEngineView::closeEvent(event);
    else
        QWidget::closeEvent(event);
}

bool WebView::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        if (name.compare("url", Qt::CaseInsensitive) == 0) SetURL(property(name).toString());
    }
    return QWebEngineView::event(event);
}

} // namespace korvi
