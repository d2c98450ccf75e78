#include "mainwnd/session.h"

#include "cloud/http_client.h"
#include "cloud/net_failure.h"
#include "cloud/server_api.h"
#include "platform/event.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/text.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace korvi {

namespace {

constexpr long kLogoutWaitMs = 30000;
// How long the close waits for the Secret Service's calls still queued.
constexpr long kKeyringCloseWaitMs = 2000;

// Keyring queues whose thread was still in a call at the close: kept (and
// reachable) for the rest of the process, which ends them with it.
std::vector<std::unique_ptr<TaskQueue>>& AbandonedQueues() {
    static auto* queues = new std::vector<std::unique_ptr<TaskQueue>>;
    return *queues;
}

} // namespace

Session::Session(Settings& settings, TaskQueue& worker, QObject* parent)
    : QObject(parent), settings_(settings), worker_(worker), inbox_(this) {
    keyring_->Start();
}

Session::~Session() {
    // A slow Secret Service, or one waiting on an unlock prompt, does not
    // hold the close up: what it has not done within the wait is given up
    // (its calls touch nothing of this object; their reports are dropped).
    auto done = std::make_shared<Event>(false, true);
    keyring_->AddFunction([done] { done->Set(); });
    if (!keyring_->IsRunning() || done->WaitFor(kKeyringCloseWaitMs)) {
        keyring_->Stop();
        return;
    }
    LogFile::GetInstance().LogA("%s", "closing without waiting longer for the Secret Service");
    AbandonedQueues().push_back(std::move(keyring_));
}

void Session::Start() {
    if (!NeedsTokenLookup(settings_)) {
        known_ = true;
        if (settings_.session.tokenInFile) MoveTokenToKeyring();
        emit known(IsSignedIn());
        return;
    }
    LookUpToken(false);
}

void Session::Unlock() {
    LookUpToken(true);
}

void Session::GoOnSignedOut() {
    if (known_) return;
    known_ = true;
    emit known(IsSignedIn());
}

void Session::LookUpToken(bool unlockFirst) {
    const std::wstring user = settings_.session.userName;
    keyring_->AddFunction([inbox = inbox_, this, user, unlockFirst] {
        // A prompt the user dismissed leaves it locked: the lookup says so.
        if (unlockFirst) UnlockSecret(DataFolder());
        Settings found;
        const SecretResult result = LookupSessionToken(found);
        const std::string token = found.session.authToken;
        inbox.Post([this, user, token, result] {
            // A sign-out or another sign-in meanwhile wins over the lookup.
            const bool same = settings_.session.userName == user;
            if (same && settings_.session.authToken.empty()) settings_.session.authToken = token;
            if (result == SecretResult::Unavailable)
                LogFile::GetInstance().LogA("%s", "secret service unavailable: not signed in");
            if (same && !known_ && result == SecretResult::Locked) {
                LogFile::GetInstance().LogA("%s", "the keyring holding the sign-in is locked");
                emit keyringLocked();
                return;
            }
            known_ = true;
            emit known(IsSignedIn());
        });
    });
}

void Session::MoveTokenToKeyring() {
    keyring_->AddFunction([inbox = inbox_, this, token = settings_.session.authToken] {
        const SecretResult result = StoreSessionToken(token);
        inbox.Post([this, token, result] {
            // Signed out or in as another meanwhile: that session's file counts.
            if (!settings_.session.tokenInFile || settings_.session.authToken != token) return;
            if (result != SecretResult::Ok) {
                LogFile::GetInstance().LogA(
                    "%s", "secret service unavailable: the token stays in the file");
                return;
            }
            settings_.session.tokenInFile = false;
            SaveSettingsGroup(SettingsGroup::Session, settings_);
        });
    });
}

void Session::SignIn(const LoginInfo& info) {
    ++generation_;
    settings_.session.tokenInFile = false; // a new token goes to the Secret Service
    settings_.session.authToken = info.authToken;
    settings_.session.socialType = info.socialType;
    settings_.session.socialId = info.socialId;
    settings_.session.headUrl = info.headUrl;
    settings_.session.userName = info.userName;
    known_ = true;
    SaveSettingsGroup(SettingsGroup::Session, settings_);
    keyring_->AddFunction([inbox = inbox_, this, token = info.authToken] {
        const bool stored = StoreSessionToken(token) == SecretResult::Ok;
        inbox.Post([this, stored] {
            tokenRemembered_ = stored;
            if (!stored) emit tokenNotRemembered();
        });
    });
    emit signedInChanged(true);
}

void Session::Logout() {
    // The request carries the old session; it waits behind a running task.
    const std::string url = LogoutUrl(settings_.serverBaseUrl, settings_.session);
    worker_.AddFunction([url, abort = abort_] {
        HttpClient client;
        client.OpenSession(SignalCompletion);
        if (client.SendGet(Utf8ToWide(url)) &&
            WaitForRequest(client, kLogoutWaitMs, abort.get()) == 1)
            return;
        if (const NetOutcome failed = OutcomeOf(client); failed.Failed())
            LogFile::GetInstance().LogA("sign-out not confirmed: %s: %s",
                                        NetOutcomeForLog(failed).c_str(), UrlForLog(url).c_str());
        else
            LogFile::GetInstance().LogA("login out response:%s", client.body.value_or("").c_str());
    });
    Clear();
    settings_.profile.changed = L"0";
    std::remove(DataPath("session.ini").c_str());
    SaveEmptySession();
    emit signedInChanged(false);
}

void Session::ForceLogout() {
    Clear();
    SaveEmptySession();
    emit signedInChanged(false);
}

void Session::Clear() {
    ++generation_;
    settings_.session.authToken.clear();
    settings_.session.socialType.clear();
    settings_.session.socialId.clear();
    settings_.session.userName.clear();
    settings_.session.headUrl.clear(); // the account's picture is nobody's now
    settings_.session.tokenInFile = false;
}

void Session::SaveEmptySession() {
    SaveSettingsGroup(SettingsGroup::Session, settings_);
    keyring_->AddFunction([] { StoreSessionToken(""); });
}

void Session::WaitForKeyring() {
    if (!keyring_->IsRunning()) return;
    Event done;
    keyring_->AddFunction([&done] { done.Set(); });
    done.Wait();
}

} // namespace korvi
