// The web part as the module gives it: pages in Qt WebEngine views that share
// one off-the-record profile.
#include "web/engine/page_guard.h"
#include "web/engine/script_binding.h"
#include "web/web_part.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace korvi {

namespace {

// The marker's scheme, known to the engine so that a page going there is a
// navigation like any other, seen with its frame and page; it never loads.
constexpr char kMarkerScheme[] = "yoki";

class MarkerSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

// Made when the engine starts: the graphics interface the engine draws
// with, and the marker's scheme. The service's pages are plain documents:
// drawn in software they look the same, and no OpenGL driver (Mesa's LLVM
// alone is tens of MiB) is loaded into the program. A user who chose a
// scene graph backend (QT_QUICK_BACKEND) keeps it; then the OpenGL context
// all views share (set unmade before the QApplication existed) is made.
void StartEngine() {
    QWebEngineUrlScheme marker(kMarkerScheme);
    marker.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(marker);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return;
    }
    if (QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        shared && !shared->isValid()) {
        shared->setScreen(QGuiApplication::primaryScreen());
        shared->setFormat(QSurfaceFormat::defaultFormat());
        shared->create();
    }
}

class EngineView : public QWebEngineView, public EnginePage {
public:
    EngineView(QWidget* host, QWebEngineProfile* profile, EnginePageHooks hooks)
        : QWebEngineView(host), hooks_(std::move(hooks)) {
        auto* page = new QWebEnginePage(profile, this);
        page->setUrlRequestInterceptor(new MarkerGuard(
            [this](const QUrl& initiator, bool mainFrame) {
                if (hooks_.invalidToken) hooks_.invalidToken(initiator, mainFrame);
            },
            page));
        setPage(page);
        // A script opens no window by itself: the engine lets only a click
        // (or a key) open one.
        page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        // The title is the main frame's.
        connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
            if (hooks_.invalidToken && HasInvalidTokenMarker(title))
                hooks_.invalidToken(this->page()->url(), true);
        });
        // A window asked for is caught first, to learn which frame asked; the
        // host decides what to open.
        connect(page, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    const QUrl address = request.requestedUrl();
                    if (!request.isUserInitiated()) {
                        if (hooks_.windowRefused) hooks_.windowRefused(address, QUrl());
                        return;
                    }
                    CatchWindowRequest(request, *this->page(),
                                       [this](const QUrl& asked, const QUrl& askedBy) {
                                           if (hooks_.openPage) hooks_.openPage(asked, askedBy);
                                       });
                });
        connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (hooks_.loadFinished) hooks_.loadFinished(ok);
        });
    }

    QWidget* Widget() override { return this; }
    void Load(const QUrl& address) override { page()->load(address); }
    void Reload() override {
        // Reloading a discarded page only restores it, from the cache.
        if (Discarded()) page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
        page()->triggerAction(QWebEnginePage::Reload);
    }
    QUrl Url() const override { return page()->url(); }
    QString Title() const override { return title(); }
    void BindScriptFunction(const QString& name,
                            std::function<void(const QString&)> handler) override {
        korvi::BindScriptFunction(page(), name, std::move(handler));
    }
    void RunJavaScript(const QString& script,
                       std::function<void(const QVariant&)> result) override {
        if (result)
            page()->runJavaScript(script, std::move(result));
        else
            page()->runJavaScript(script);
    }
    void Discard() override {
        page()->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    }
    bool Discarded() const override {
        return page()->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
    }
    // The engine restores a discarded page as it would a page of the
    // history: its document from the cache however old, even one the service
    // said not to take from there. A reload asks the service for the
    // document again (the page's other parts may still come from the cache)
    // and replaces the restoring load, even one the engine started by itself
    // when the view was shown.
    void Activate() override { Reload(); }
    qint64 RendererPid() const override { return page()->renderProcessPid(); }

private:
    EnginePageHooks hooks_;
};

class EnginePart : public WebPart {
public:
    EnginePage* CreatePage(QWidget* host, EnginePageHooks hooks) override {
        return new EngineView(host, Profile(), std::move(hooks));
    }
    void ClearCookies() override { Profile()->cookieStore()->deleteAllCookies(); }
    bool CookiesInMemoryOnly() const override {
        return Profile()->isOffTheRecord() &&
               Profile()->persistentCookiesPolicy() == QWebEngineProfile::NoPersistentCookies;
    }

private:
    static QWebEngineProfile* Profile() {
        static const bool started = (StartEngine(), true);
        (void)started;
        QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
        if (!profile->urlSchemeHandler(kMarkerScheme))
            profile->installUrlSchemeHandler(kMarkerScheme, new MarkerSchemeHandler(profile));
        return profile;
    }
};

} // namespace

} // namespace korvi

extern "C" __attribute__((visibility("default"))) korvi::WebPart* korvi_web_part() {
    static korvi::EnginePart part;
    return &part;
}
