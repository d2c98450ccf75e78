#include "web/web_view.h"

#include "shell/log_file.h"
#include "shell/user_texts.h"
#include "web/engine_messages.h"
#include "web/page_origin.h"
#include "web/web_engine.h"

#include <QDynamicPropertyChangeEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace korvi {

namespace {

std::chrono::milliseconds discardDelay = std::chrono::minutes(2);

std::string AddressForLog(const QUrl& address) {
    return UrlForLog(address.toString().toStdString());
}

} // namespace

WebView::WebView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    discardTimer_.setSingleShot(true);
    connect(&discardTimer_, &QTimer::timeout, this, &WebView::DiscardIfHidden);
}

void WebView::SetDiscardDelay(std::chrono::milliseconds delay) {
    discardDelay = delay;
}

std::chrono::milliseconds WebView::DiscardDelay() {
    return discardDelay;
}

qint64 WebView::RendererPid() const {
    return page_ ? page_->RendererPid() : 0;
}

void WebView::ArmDiscard() {
    if (page_ && !shown_ && !discarded_) discardTimer_.start(discardDelay);
}

void WebView::DiscardIfHidden() {
    if (!page_ || shown_ || discarded_) return;
    page_->Discard();
    if (!page_->Discarded()) return; // the engine said why on standard error
    discarded_ = true;
    LogFile::GetInstance().LogA(
        "web page let go after %lld s hidden: %s",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(discardDelay).count()),
        AddressForLog(page_->Url()).c_str());
}

void WebView::NoteLoadedAgain(const char* why) {
    if (!std::exchange(discarded_, false)) return;
    LogFile::GetInstance().LogA("web page let go loads again (%s): %s", why,
                                AddressForLog(page_->Url()).c_str());
}

bool WebView::MakePage() {
    if (page_) return true;
    WebPart* part = LoadWebPart();
    if (!part) {
        // Said once, where the page would be.
        if (!findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            LogFile::GetInstance().LogA("web part not loaded: %s",
                                        WebPartError().toUtf8().constData());
            auto* text =
                new QLabel(QString::fromStdWString(FormatText(TextId::WebPagesUnavailable,
                                                              {WebPartError().toStdWString()})),
                           this);
            text->setWordWrap(true);
            layout()->addWidget(text);
        }
        return false;
    }
    EnginePageHooks hooks;
    hooks.openPage = [this](const QUrl& address, const QUrl& askedBy) {
        OnWindowAsked(address, askedBy);
    };
    hooks.windowRefused = [](const QUrl& address, const QUrl&) {
        LogFile::GetInstance().LogA("new window refused (no click): %s",
                                    AddressForLog(address).c_str());
    };
    hooks.invalidToken = [this](const QUrl& from, bool mainFrame) { OnMarker(from, mainFrame); };
    hooks.loadFinished = [this](bool ok) { emit loadFinished(ok); };
    {
        // The first page starts the engine, which reports on it unasked.
        EngineSpeaks starting;
        page_ = part->CreatePage(this, std::move(hooks));
    }
    NoteWebEngineStarted();
    layout()->addWidget(page_->Widget());
    setFocusProxy(page_->Widget());
    if (loadPending_) {
        loadPending_ = false;
        page_->Load(QUrl(url_));
    }
    ArmDiscard(); // a page made for a view nobody sees yet
    return true;
}

void WebView::OnMarker(const QUrl& from, bool mainFrame) {
    // A page of anyone, or a frame in it, must not end the user's session.
    if (!mainFrame) {
        if (!std::exchange(frameMarkerLogged_, true))
            LogFile::GetInstance().LogA("%s", "invalid-token marker ignored: not the main frame");
        return;
    }
    if (!SameOrigin(from, serviceOrigin_)) {
        if (!std::exchange(originMarkerLogged_, true))
            LogFile::GetInstance().LogA("invalid-token marker ignored: page of another origin (%s)",
                                        from.host().toUtf8().constData());
        return;
    }
    if (onInvalidToken) onInvalidToken();
}

void WebView::OnWindowAsked(const QUrl& address, const QUrl& askedBy) {
    const char* why = nullptr;
    const QString scheme = address.scheme().toLower();
    if (HasInvalidTokenMarker(address.toString()))
        why = "the invalid-token marker";
    else if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        why = "not a web address";
    else if (!SameOrigin(askedBy, serviceOrigin_) || !page_ ||
             !SameOrigin(page_->Url(), serviceOrigin_))
        why = "asked for by a page of another origin";
    if (why) {
        LogFile::GetInstance().LogA("new window refused (%s, asked by %s): %s", why,
                                    askedBy.isEmpty() ? "?" : askedBy.host().toUtf8().constData(),
                                    AddressForLog(address).c_str());
        return;
    }
    if (onOpenPage) onOpenPage(address.toString());
}

QUrl WebView::PageUrl() const {
    return page_ ? page_->Url() : QUrl();
}

QString WebView::Title() const {
    return page_ ? page_->Title() : QString();
}

void WebView::BindScriptFunction(const QString& name, std::function<void(const QString&)> handler) {
    if (MakePage()) page_->BindScriptFunction(name, std::move(handler));
}

void WebView::RunJavaScript(const QString& script, std::function<void(const QVariant&)> result) {
    if (!MakePage()) return;
    // A script needs a live page: a page let go loads again first.
    if (discarded_) {
        page_->Activate();
        NoteLoadedAgain("a script");
        ArmDiscard();
    }
    page_->RunJavaScript(script, std::move(result));
}

void WebView::SetURL(const QString& address) {
    url_ = address;
    // A view nobody has seen yet keeps the address for its first showing.
    if (!page_) {
        loadPending_ = true;
        return;
    }
    loadPending_ = false;
    // Loading makes a page let go live again, with the new address.
    page_->Load(QUrl(address));
    if (discarded_) {
        discarded_ = false;
        LogFile::GetInstance().LogA("web page let go loads a new address: %s",
                                    UrlForLog(address.toStdString()).c_str());
    }
    ArmDiscard();
}

void WebView::Reload() {
    if (!page_) return;
    page_->Reload();
    NoteLoadedAgain("reload");
    ArmDiscard();
}

void WebView::showEvent(QShowEvent* event) {
    shown_ = true;
    discardTimer_.stop();
    MakePage(); // the engine starts with the first view shown
    // The engine makes a discarded page live again once its view is shown
    // (that child is shown before this event); Activate covers the case
    // where it has not, and the log says that the page loads again.
    if (page_ && discarded_) {
        page_->Activate();
        NoteLoadedAgain("shown");
    }
    QWidget::showEvent(event);
}

void WebView::hideEvent(QHideEvent* event) {
    shown_ = false;
    ArmDiscard();
    QWidget::hideEvent(event);
}

bool WebView::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        // Read back under the spelling it was set with, as property lookup is case-sensitive.
        if (name.compare("url", Qt::CaseInsensitive) == 0) SetURL(property(name).toString());
    }
    return QWidget::event(event);
}

} // namespace korvi
