#include "web/web_page_dialog.h"

#include "web/web_view.h"

namespace korvi {

WebPageDialog::WebPageDialog(QWidget* parent) : UiDialog(parent) {
    setObjectName("UIHtmlDialog");
    LoadLayout(QStringLiteral(":/layouts/HtmlDialog.ui"),
               [](const QString& className, QWidget* parentWidget) -> QWidget* {
                   if (className.compare("wkeWebkit", Qt::CaseInsensitive) == 0)
                       return new WebView(parentWidget);
                   return nullptr;
               });
    ApplyFrame(true);
    view_ = Form().Find<WebView>("web_browser");
    // Its frame draws no title: the window is named as its page is.
    if (view_ && windowTitle().isEmpty()) setWindowTitle(view_->accessibleName());
    PutLastInTabOrder(view_);
    if (view_) {
        view_->setFocus(); // the page scrolls with the keys, not the title bar's "×"
        view_->SetURL(QStringLiteral("about:blank"));
    }
}

void WebPageDialog::LoadUrl(const QString& address) {
    if (!address.isEmpty() && view_) view_->SetURL(address);
}

void WebPageDialog::Notify(const Notification& n) {
    if (n.type == QLatin1String("click") && n.sender == QLatin1String("closebtn")) reject();
}

void WebPageDialog::reject() {
    Clear();
}

void WebPageDialog::Clear() {
    if (view_) view_->SetURL(QStringLiteral("about:blank"));
    hide();
}

} // namespace korvi
