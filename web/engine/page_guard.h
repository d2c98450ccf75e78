// What a page may do beyond its own view, decided with what only the engine
// knows: which frame, of which origin, started a navigation or asked for a
// window.
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

class QWebEngineNewWindowRequest;
class QWebEnginePage;

namespace korvi {

// Sees every request of one page. A navigation to the invalid-token marker
// is stopped here and reported with the origin of the frame that started it
// and whether it was to go into the main frame: a frame of another origin
// can send the top page to the marker too (after a click), and only the
// initiator tells it from the service's own page.
class MarkerGuard : public QWebEngineUrlRequestInterceptor {
public:
    using Report = std::function<void(const QUrl& initiator, bool mainFrame)>;
    MarkerGuard(Report report, QObject* parent);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    Report report_;
};

// What a window request came to: its address and the origin of the frame
// that asked for it (empty when the engine did not say). Called on the UI
// thread, at most once per request; never for a request with no address.
using WindowAsked = std::function<void(const QUrl& address, const QUrl& askedBy)>;

// Takes a page's window request into a hidden page of its own that loads
// nothing: its first navigation tells who asked, then it goes. The new
// window's page never shows and never reaches the service or anyone else.
void CatchWindowRequest(QWebEngineNewWindowRequest& request, QWebEnginePage& opener,
                        WindowAsked asked);

} // namespace korvi
