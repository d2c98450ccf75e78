#include "web/web_view.h"

#include "shell/messages.h"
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

CWkeWebkitUI::CWkeWebkitUI(MessageTarget* owner, QWidget* parent)
    : QWebEngineView(parent), owner_(owner) {
    auto* page = new MarkerPage(
        WebProfile(), [this](const QString& text) { CheckMarker(text); }, this);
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
                if (!owner_) return;
                const std::wstring address = request.requestedUrl().toString().toStdWString();
                owner_->Send(WM_OPEN_WEB_PAGE, reinterpret_cast<std::intptr_t>(address.c_str()), 0);
            });
}

void CWkeWebkitUI::CheckMarker(const QString& text) {
    if (owner_ && HasInvalidTokenMarker(text)) owner_->Send(WM_TOKEN_INVALID, 0, 0);
}

void CWkeWebkitUI::SetURL(const QString& address) {
    url_ = address;
    load(QUrl(address));
}

void CWkeWebkitUI::Reload() {
    reload();
}

bool CWkeWebkitUI::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        if (name.compare("url", Qt::CaseInsensitive) == 0) SetURL(property(name).toString());
    }
    return QWebEngineView::event(event);
}

} // namespace korvi
