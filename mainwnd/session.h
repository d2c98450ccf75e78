// The sign-in state of the window: who is signed in, the sign-out and the
// forced sign-out when the service refuses the token. The token lives in the
// Secret Service, whose calls can wait for the user to unlock the keyring:
// they run on a thread of their own, never on the window's, in the order
// they were asked for. The sign-out request runs on the background worker.
#pragma once

#include "cloud/server_api.h"
#include "shell/settings.h"
#include "shell/task_queue.h"
#include "ui/ui_inbox.h"

#include <QObject>

#include <memory>

namespace korvi {

class Session : public QObject {
    Q_OBJECT
public:
    // settings: the window's, whose session part this object keeps.
    Session(Settings& settings, TaskQueue& worker, QObject* parent = nullptr);
    ~Session() override;

    // Finds out who is signed in. When session.ini names a user whose token
    // is in the Secret Service, the answer comes later (known()); otherwise
    // known() is emitted before Start returns (and a token found in the file
    // moves to the Secret Service meanwhile).
    void Start();
    // After keyringLocked(): asks the Secret Service to unlock the token's
    // keyring (its own prompt, on the keyring's thread) and takes the session
    // when it worked; keyringLocked() again when it is still locked.
    void Unlock();
    // After keyringLocked(): the window goes on signed out; session.ini keeps
    // the user, so the next start asks again.
    void GoOnSignedOut();
    bool IsKnown() const { return known_; }
    bool IsSignedIn() const { return settings_.session.IsLoggedIn(); }
    const LoginSession& Current() const { return settings_.session; }
    // False when the Secret Service could not keep the token: the sign-in
    // then lasts for this run only.
    bool TokenRemembered() const { return tokenRemembered_; }

    // Takes the session of a login reply over and saves it; the token goes
    // to the Secret Service off this thread (tokenNotRemembered() when it
    // cannot keep it).
    void SignIn(const LoginInfo& info);
    // Changes at every sign-in and sign-out: replies asked for by an earlier
    // session are told apart by it.
    int Generation() const { return generation_; }

    // Signs out: the service is told on the worker (with the old session),
    // the session is emptied here at once and saved empty.
    void Logout();
    // The service refused the token: the session is emptied and saved, the
    // service is not asked.
    void ForceLogout();

    // Waits until every keyring call asked for so far has ended (tests, shutdown).
    void WaitForKeyring();
    // The window is closing: a sign-out request still waiting for the
    // service gives up.
    void Abort() { abort_->Set(); }

signals:
    void known(bool signedIn);
    // The token of session.ini's user is in a locked keyring: known() waits
    // for Unlock() or GoOnSignedOut().
    void keyringLocked();
    void signedInChanged(bool signedIn);
    // The Secret Service could not keep the token of a sign-in.
    void tokenNotRemembered();

private:
    // A token found in session.ini goes to the Secret Service and leaves the
    // file; without one the file keeps it.
    void MoveTokenToKeyring();
    // Reads the token on the keyring's thread, unlocking its keyring first
    // when asked.
    void LookUpToken(bool unlockFirst);
    void Clear();
    void SaveEmptySession();

    Settings& settings_;
    TaskQueue& worker_;
    // The Secret Service's calls, in order. Left to its thread, never
    // destroyed, when the keyring does not answer at the close.
    std::unique_ptr<TaskQueue> keyring_ = std::make_unique<TaskQueue>();
    UiInbox inbox_;
    std::shared_ptr<Event> abort_ = std::make_shared<Event>(false, true);
    bool known_ = false;
    bool tokenRemembered_ = true;
    int generation_ = 0;
};

} // namespace korvi
