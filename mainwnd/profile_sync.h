// The profile between the program and the service: the service's copy is
// fetched at start-up (unless local edits wait to be sent) and after a
// sign-in; local edits are sent when a page 0 to 2 is shown. A profile stays
// marked changed until the service has confirmed it, so an upload that fails
// or is cut short by the program's end is sent again; while it is marked,
// the service's copy does not replace it. Every reply belongs to the
// session that asked for it and is dropped once that session has ended.
#pragma once

#include "cloud/server_api.h"
#include "mainwnd/reply_fetch.h"
#include "platform/event.h"
#include "shell/once_per.h"
#include "shell/settings.h"
#include "shell/task_queue.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace korvi {

class ProfileSync : public QObject {
    Q_OBJECT
public:
    // sessionGeneration: the session's generation now (a reply of an earlier
    // session is dropped).
    ProfileSync(Settings& settings, TaskQueue& worker, std::function<int()> sessionGeneration,
                QObject* parent = nullptr);
    ~ProfileSync() override;

    // Fetches the service's copy (signed in only).
    void Request();
    // Sends the profile when it is marked changed and no upload of this
    // session is on its way (signed in only).
    void UploadIfChanged();
    // The service asked for the profile (errorCode 1030): it is marked
    // changed and sent, once a minute at most however often it asks.
    void SendForService();
    // The profile values a login reply holds replace the profile's; a birth
    // year only when the reply's "showAge" means one.
    void TakeLoginValues(const LoginInfo& info);
    // The window is closing: running requests stop waiting.
    void Abort() { abort_->Set(); }

    // Applies a profile reply (public for tests).
    void Apply(const HomeReply& reply);

signals:
    // A profile reply was applied: the editors, the session file and the
    // account panel follow.
    void profileApplied();
    // The reply names another head image: it is fetched again.
    void headImageChanged();
    // The service confirmed an upload that changed its copy: the home
    // summary is fetched again.
    void uploadConfirmed();

private:
    void OnUploadEnded(int upload, int generation, const HomeReply* reply);
    // The profile the service is known to hold for the current session.
    const UserProfile* ServiceCopy() const;
    void KnowServiceCopy(const UserProfile& profile);

    Settings& settings_;
    std::function<int()> generation_;
    std::shared_ptr<Event> abort_ = std::make_shared<Event>(false, true);
    ReplyFetcher replies_;
    std::optional<UserProfile> uploading_; // the profile on its way, until its upload ends
    int uploadGeneration_ = -1;
    int uploads_ = 0; // uploads asked for so far: the last one is uploading_'s
    std::optional<UserProfile> serviceCopy_;
    int serviceCopyGeneration_ = -1;
    OncePer sendForService_{std::chrono::minutes(1)};
};

} // namespace korvi
