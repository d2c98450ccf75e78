// The web part as the module gives it: pages in Qt WebEngine views that share
// one off-the-record profile.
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
#include <QWebEngineView>

namespace korvi {

namespace {

// Made when the engine starts: the OpenGL context all views share (the
// program set it unmade before its QApplication existed), and the graphics
// interface the engine draws with. Without OpenGL the engine draws in
// software.
void StartEngine() {
    if (QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        shared && !shared->isValid()) {
        shared->setScreen(QGuiApplication::primaryScreen());
        shared->setFormat(QSurfaceFormat::defaultFormat());
        shared->create();
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

// Blocks navigation to the invalid-token marker (no engine knows the scheme)
// after reporting it.
class MarkerPage : public QWebEnginePage {
public:
    MarkerPage(QWebEngineProfile* profile, std::function<void()> marker, QObject* parent)
        : QWebEnginePage(profile, parent), marker_(std::move(marker)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (HasInvalidTokenMarker(url.toString())) {
            marker_();
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    std::function<void()> marker_;
};

class EngineView : public QWebEngineView, public EnginePage {
public:
    EngineView(QWidget* host, QWebEngineProfile* profile, EnginePageHooks hooks)
        : QWebEngineView(host), hooks_(std::move(hooks)) {
        auto* page = new MarkerPage(
            profile,
            [this] {
                if (hooks_.invalidToken) hooks_.invalidToken();
            },
            this);
        setPage(page);
        // Pages may ask for windows of their own; the host opens the address.
        page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
        connect(page, &QWebEnginePage::urlChanged, this,
                [this](const QUrl& url) { CheckMarker(url.toString()); });
        connect(page, &QWebEnginePage::titleChanged, this,
                [this](const QString& title) { CheckMarker(title); });
        connect(page, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    if (hooks_.openPage) hooks_.openPage(request.requestedUrl().toString());
                });
        connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (hooks_.loadFinished) hooks_.loadFinished(ok);
        });
    }

    QWidget* Widget() override { return this; }
    void Load(const QUrl& address) override { page()->load(address); }
    void Reload() override { page()->triggerAction(QWebEnginePage::Reload); }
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

private:
    void CheckMarker(const QString& text) {
        if (hooks_.invalidToken && HasInvalidTokenMarker(text)) hooks_.invalidToken();
    }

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
        return QWebEngineProfile::defaultProfile();
    }
};

} // namespace

} // namespace korvi

extern "C" __attribute__((visibility("default"))) korvi::WebPart* korvi_web_part() {
    static korvi::EnginePart part;
    return &part;
}
