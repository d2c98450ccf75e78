// The window's side of the account: signing in and out (by the user or by
// the service), the account panel and the head image, and the profile's
// fetch and upload as the session changes.
#include "mainwnd/main_window.h"

#include "mainwnd/window_text.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/profile_account.h"
#include "sync/history_keeper.h"
#include "ui/message_dialog.h"
#include "web/login_dialog.h"
#include "web/web_engine.h"
#include "web/web_page_dialog.h"

#include <QFile>
#include <QLabel>

#include <cstdio>

namespace korvi {

namespace {

// Signed out: the profile, its editors and setting.ini hold nothing of the
// account any more.
void ForgetProfile(Settings& settings, SettingPage& page) {
    MakeProfileOf(settings.profile, settings.session);
    page.SelectProfileValues();
    SaveSettingsGroup(SettingsGroup::Profile, settings);
}

} // namespace

QString SocialTypeName(const std::string& socialType) {
    if (socialType == "weixin") return Wide(TextId::AccountWeixin);
    if (socialType == "qq") return Wide(TextId::AccountQq);
    if (socialType == "weibo") return Wide(TextId::AccountWeibo);
    if (socialType == "mobile") return Wide(TextId::AccountMobile);
    return Wide(TextId::AccountUnknown);
}

void MainWindow::FetchHeadImage() {
    ShowHeadImage(QString());
    head_.Fetch(settings_.session.headUrl);
}

void MainWindow::SaveProfileGroup() {
    settingPage_.ReadInto();
    SaveSettingsGroup(SettingsGroup::Profile, settings_);
}

void MainWindow::OnSessionKnown(bool signedIn) {
    if (signedIn) {
        // The first time, the summary home.dat still holds goes into the
        // history, on the worker before any new reply can take its place.
        worker_.AddFunction([folder = DataPath(), account = AccountOf(settings_.session)] {
            SummaryHistory history;
            OpenHistory(history, folder, account);
        });
        const std::string head = HeadImage::Path();
        if (QFile::exists(QString::fromStdString(head)))
            ShowHeadImage(QString::fromStdString(head));
        else
            FetchHeadImage();
        // Local edits waiting to be sent win over the service's copy; they go
        // out now when a page that sends them is shown.
        if (settings_.profile.changed != L"1")
            profile_.Request();
        else if (currentPage_ != kPageSetting)
            profile_.UploadIfChanged();
    } else {
        // A summary of nobody is shown to nobody.
        std::remove(DataPath("home.dat").c_str());
    }
    UpdateUserPanel(signedIn);
    if (currentPage_ == kPageHealth || currentPage_ == kPageCommunity) ShowPage(true, currentPage_);
    home_.ShowStored(); // the last summary, before the service answers
    RequestHomeSummary();
}

void MainWindow::ShowHeadImage(const QString& path) {
    if (auto* head = form_.Find<QLabel>("head_image")) {
        QPixmap image(path); // read fresh: no cached copy of an older file
        head->setPixmap(image.isNull() ? QPixmap(QStringLiteral(":/images/UI/head_default.svg"))
                                       : image);
    }
}

void MainWindow::UpdateUserPanel(bool loggedIn) {
    if (QWidget* login = form_.Find("btn_login")) login->setVisible(!loggedIn);
    if (QWidget* info = form_.Find("User_Info")) info->setVisible(loggedIn);
    if (QWidget* logout = form_.Find("btn_logout")) logout->setVisible(loggedIn);
    SetLabel("UserNameLabel", loggedIn ? Wide(settings_.session.userName) : QString());
    SetLabel("UserTypeLabel", loggedIn ? SocialTypeName(settings_.session.socialType) : QString());
    if (currentPage_ == kPageHealth || currentPage_ == kPageCommunity)
        ShowPage(!loggedIn, kPageLoginPrompt);
    // The history is the account's: none shown while nobody is signed in
    // (the page reads the new account's, if shown).
    history_.SetAccount(loggedIn ? AccountOf(settings_.session) : HistoryAccount{});
    if (currentPage_ == kPageHistory) ShowHistoryOrPrompt(loggedIn);
}

void MainWindow::Login() {
    LoginDialog dialog(this, settings_.serverBaseUrl);
    dialog.RunModal();
    HandleLoginResult(dialog.LoginOk(), dialog.ReplyReceived(), dialog.Info());
}

void MainWindow::HandleLoginResult(bool ok, bool replied, const LoginInfo& info) {
    if (!ok) {
        LogLine("login failed");
        // A reply that signs nobody in is told; a dialog closed by the user is not.
        if (replied) ShowMessageDialog(this, Wide(TextId::LoginFailed), MSG_OK);
        UpdateUserPanel(IsLoggedIn());
        return;
    }
    session_.SignIn(info);
    settings_.profile.changed = L"0";
    // Another account's values are never shown or sent for this one: an
    // account the service sends no profile for starts from the defaults.
    MakeProfileOf(settings_.profile, settings_.session);
    FetchHeadImage();
    profile_.TakeLoginValues(info);
    // The editors show the new profile before the page saves them.
    settingPage_.SelectProfileValues();
    SwitchPage(currentPage_);
    LogFile::GetInstance().LogA("login success socialType:%s,socialId:%s,name:%s",
                                info.socialType.c_str(), info.socialId.c_str(),
                                WideToUtf8(info.userName).c_str());
    profile_.Request();
    RequestHomeSummary();
    UpdateUserPanel(true);
}

void MainWindow::Logout() {
    SaveProfileGroup();
    profile_.UploadIfChanged(); // the edits go out with the session they belong to
    // A sync of the account that signs out stops; the sign-out request
    // waits behind it on the worker.
    if (sync_.IsRunning()) sync_.Cancel();
    healthReloadPending_ = communityReloadPending_ = true;
    if (webPageDialog_) webPageDialog_->Clear(); // the account's page goes with it
    // A picture still on its way is the account's too.
    head_.Drop();
    std::remove(HeadImage::Path().c_str());
    std::remove(DataPath("home.dat").c_str());
    ShowHeadImage(QString());
    home_.Reset();
    ClearEngineCookies();
    session_.Logout();
    ForgetProfile(settings_, settingPage_);
}

void MainWindow::ForceLogout() {
    if (webPageDialog_) webPageDialog_->Clear();
    head_.Drop();
    std::remove(HeadImage::Path().c_str());
    // A stored refusal would sign the next session out at its start; the
    // cells keep what they show.
    std::remove(DataPath("home.dat").c_str());
    ShowHeadImage(QString());
    ClearEngineCookies();
    session_.ForceLogout();
    ForgetProfile(settings_, settingPage_);
    SwitchPage(currentPage_);
    UpdateUserPanel(false);
}

} // namespace korvi
