/*
 * Hosts one web view that is reused for every address: the layout hook creates it, LoadUrl
 * navigates it, and a click on the close button goes through reject, which blanks and hides it.
 */
#include "web/html_dialog.h"

#include "web/web_view.h"

namespace korvi {

CHtmlDialog::CHtmlDialog(QWidget* parent, MessageTarget* owner) : UiDialog(parent) {
    setObjectName("UIHtmlDialog");
    LoadLayout(QStringLiteral(":/layouts/HtmlDialog.ui"),
               [owner](const QString& className, QWidget* parentWidget) -> QWidget* {
                   if (className.compare("wkeWebkit", Qt::CaseInsensitive) == 0)
                       return new CWkeWebkitUI(owner, parentWidget);
                   // Null leaves the class to the loader's own widgets.
                   return nullptr;
               });
    ApplyFrame(true);
    view_ = Form().Find<CWkeWebkitUI>("web_browser");
    if (view_) view_->SetURL(QStringLiteral("about:blank"));
}

void CHtmlDialog::LoadUrl(const QString& address) {
    // An empty address leaves the current page in place.
    if (!address.isEmpty() && view_) view_->SetURL(address);
}

void CHtmlDialog::Notify(const Notification& n) {
    if (n.type == QLatin1String("click") && n.sender == QLatin1String("closebtn")) reject();
}

void CHtmlDialog::reject() {
    if (view_) view_->SetURL(QStringLiteral("about:blank"));
    hide();
}

} // namespace korvi
