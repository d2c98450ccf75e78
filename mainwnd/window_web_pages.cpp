// The window's web pages: the views' events, and the addresses it opens in
// the web page dialog.
#include "mainwnd/main_window.h"

#include "mainwnd/window_text.h"

#include "cloud/server_api.h"
#include "shell/log_file.h"
#include "web/web_page_dialog.h"
#include "web/web_view.h"

#include <QUrl>

namespace korvi {

void MainWindow::WireWebView(WebView* view) {
    if (!view) return;
    view->onOpenPage = [this](const QString& address) { OpenAskedPage(address); };
    view->SetServiceOrigin(QUrl(QString::fromStdString(settings_.serverBaseUrl)));
    view->onInvalidToken = [this] { ForceLogout(); };
}

void MainWindow::OpenWebPage(const QString& address) {
    if (address.isEmpty() || !webPageDialog_) return;
    QString absolute = address;
    const QUrl given(address);
    if (given.isValid() && given.isRelative())
        absolute = QUrl(QString::fromStdString(settings_.serverBaseUrl)).resolved(given).toString();
    const QUrl url(absolute);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        LogLine("web page not opened, not a web address: " + UrlForLog(address.toStdString()));
        return;
    }
    const std::string signedIn =
        WithAuthQueryOnServer(absolute.toStdString(), settings_.serverBaseUrl, settings_.session);
    webPageDialog_->LoadUrl(QString::fromStdString(signedIn));
    webPageDialog_->show();
    webPageDialog_->activateWindow();
}

void MainWindow::OpenAskedPage(const QString& address) {
    if (address.isEmpty() || !webPageDialog_) return;
    webPageDialog_->LoadUrl(address);
    webPageDialog_->show();
    webPageDialog_->activateWindow();
}

} // namespace korvi
