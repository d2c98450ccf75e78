// The profile between the program and the service: the service's copy is
// fetched at start-up (unless local edits wait to be sent) and after a
// sign-in; local edits are sent when a page 0 to 2 is shown. A profile stays
// marked changed until the service has confirmed it, so an upload that fails
// or is cut short by the program's end is sent again.
#pragma once

#include "cloud/server_api.h"
#include "mainwnd/download_reports.h"
#include "platform/event.h"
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
    // Sends the profile when it is marked changed and nobody is waiting for
    // an earlier upload (signed in only).
    void UploadIfChanged();
    // The window is closing: running requests stop waiting.
    void Abort() { abort_->Set(); }

    // Applies a profile reply (public for tests).
    void Apply(const HomeReply& reply);

signals:
    // A profile reply changed the settings: the editors, the session file and
    // the account panel follow.
    void profileApplied();
    // The reply names another head image: it is fetched again.
    void headImageChanged();
    // The service confirmed an upload: the home summary is fetched again.
    void uploadConfirmed();

private:
    void OnParsed(int taskId, const HomeReply& reply);

    Settings& settings_;
    TaskQueue& worker_;
    std::function<int()> generation_;
    std::shared_ptr<DownloadReports> reports_;
    std::shared_ptr<Event> abort_ = std::make_shared<Event>(false, true);
    int requestGeneration_ = -1;
    std::optional<UserProfile> uploading_; // the profile on its way, until confirmed or failed
    int uploadGeneration_ = -1;
};

} // namespace korvi
