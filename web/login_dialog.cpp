#include "web/login_dialog.h"

#include "shell/log_file.h"
#include "web/web_view.h"

#include <utility>

namespace korvi {

LoginDialog::LoginDialog(QWidget* owner, const std::string& serverBaseUrl)
    : UiDialog(owner), server_(QString::fromStdString(serverBaseUrl)) {
    setObjectName("UILoginDialog");
    LoadLayout(QStringLiteral(":/layouts/LoginDialog.ui"),
               [](const QString& className, QWidget* parentWidget) -> QWidget* {
                   if (className.compare("wkeWebkit", Qt::CaseInsensitive) == 0)
                       return new WebView(parentWidget);
                   return nullptr;
               });
    ApplyFrame(true);
    view_ = Form().Find<WebView>("web_browser");
    if (!view_) return;
    PutLastInTabOrder(view_);
    // The keys go to the page, where the sign-in is typed, not to the
    // title bar's "×" that comes first in the dialog.
    view_->setFocus();
    // The binding belongs to this dialog's page alone: no other view can
    // hand a login over, and none after the dialog has gone.
    view_->BindScriptFunction(QStringLiteral("AppCall"),
                              [this](const QString& text) { OnReply(text); });
    view_->SetURL(QString::fromStdString(LoginPageUrl(serverBaseUrl)));
}

bool LoginDialog::FromServersPage() const {
    return view_ && SameOrigin(view_->PageUrl(), server_);
}

void LoginDialog::OnReply(const QString& text) {
    if (replied_) return; // the first reply only
    // A page may call again and again: each kind of refusal is logged once.
    if (text.size() > kMaxLoginReplyLength) {
        if (!std::exchange(tooLongLogged_, true))
            LogFile::GetInstance().LogA("%s", "login reply refused: too long");
        return;
    }
    if (!FromServersPage()) {
        if (!std::exchange(elsewhereLogged_, true))
            LogFile::GetInstance().LogA("login reply refused: page of another origin (%s)",
                                        view_ ? view_->PageUrl().host().toUtf8().constData() : "");
        return;
    }
    replied_ = true;
    info_ = LoginInfo{};
    // A reply that succeeds but names nobody signs nobody in.
    loginOk_ = !text.isEmpty() && ParseLoginReply(text.toStdString(), info_) &&
               !info_.authToken.empty() && !info_.userName.empty();
    done(kClosedByCloseButton);
}

void LoginDialog::Notify(const Notification& n) {
    // The title bar's "×" and "取消" are both "closebtn".
    if (n.type == QLatin1String("click") && n.sender == QLatin1String("closebtn"))
        done(kClosedByCloseButton);
}

} // namespace korvi
