#include "web/engine/page_guard.h"

#include "web/web_part.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

namespace korvi {

MarkerGuard::MarkerGuard(Report report, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), report_(std::move(report)) {}

void MarkerGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!HasInvalidTokenMarker(info.requestUrl().toString())) return;
    info.block(true); // the marker never loads
    const auto type = info.resourceType();
    if (type != QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
        type != QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
        return; // an image or a script with the marker's address is no navigation
    report_(info.initiator(), type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame);
}

namespace {

// How long a caught window may wait for its first navigation (a window
// opened blank and written into by its opener never navigates).
constexpr int kCatchMs = 10000;

// Blocks every request of the caught window; its first navigation is the
// answer.
class WindowCatcher : public QWebEngineUrlRequestInterceptor {
public:
    WindowCatcher(WindowAsked asked, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), asked_(std::move(asked)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        info.block(true);
        if (!asked_ || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        // Told once the engine is done with this request: the page goes then.
        QTimer::singleShot(0, parent(),
                           [asked = std::exchange(asked_, {}), address = info.requestUrl(),
                            askedBy = info.initiator()] { asked(address, askedBy); });
        QTimer::singleShot(0, parent(), [page = QPointer<QObject>(parent())] {
            if (page) page->deleteLater();
        });
    }

private:
    WindowAsked asked_;
};

} // namespace

void CatchWindowRequest(QWebEngineNewWindowRequest& request, QWebEnginePage& opener,
                        WindowAsked asked) {
    auto* caught = new QWebEnginePage(opener.profile(), &opener);
    request.openIn(caught);
    // Set after openIn: the engine's own page for the window is adopted
    // there, and only an interceptor set on it from then on sees its requests.
    caught->setUrlRequestInterceptor(new WindowCatcher(std::move(asked), caught));
    QTimer::singleShot(kCatchMs, caught, &QObject::deleteLater);
}

} // namespace korvi
