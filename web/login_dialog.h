// The sign-in dialog: the service's own login page in a web view. When the
// user has signed in, the page calls "AppCall" with the service's login
// reply; the dialog reads it and closes. Only this dialog's page can sign
// the user in, and only while it shows the configured server's own page.
#pragma once

#include "cloud/server_api.h"
#include "ui/dialog_frame.h"
#include "web/page_origin.h"

#include <QUrl>

namespace korvi {

class WebView;

// Replies longer than this are no login reply.
inline constexpr int kMaxLoginReplyLength = 64 * 1024;

class LoginDialog : public UiDialog {
    Q_OBJECT
public:
    // Loads the login page of the server at serverBaseUrl.
    LoginDialog(QWidget* owner, const std::string& serverBaseUrl);

    // A reply came and gave a session (a token and a user name).
    bool LoginOk() const { return loginOk_; }
    // A reply came at all: without LoginOk, the sign-in failed (rather than
    // being closed by the user).
    bool ReplyReceived() const { return replied_; }
    const LoginInfo& Info() const { return info_; }
    WebView* View() const { return view_; }

    // What the page hands over (public for tests): heard only from the
    // server's own page, once, and only when not too long.
    void OnReply(const QString& text);

protected:
    void Notify(const Notification& n) override;

private:
    bool FromServersPage() const;

    QUrl server_;
    WebView* view_ = nullptr;
    LoginInfo info_;
    bool loginOk_ = false;
    bool replied_ = false;
    bool tooLongLogged_ = false;
    bool elsewhereLogged_ = false;
};

} // namespace korvi
