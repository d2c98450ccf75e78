// The window's side of the download and read tasks: their reports are
// carried over to the window's thread and handed to the functions set here,
// for as long as the window part that made it lives.
#pragma once

#include "cloud/http_tasks.h"
#include "ui/ui_inbox.h"

#include <functional>
#include <memory>

namespace korvi {

class DownloadReports : public DownloadObserver,
                        public std::enable_shared_from_this<DownloadReports> {
public:
    // Reports run on owner's thread while owner lives.
    static std::shared_ptr<DownloadReports> For(QObject* owner);

    std::function<void(int taskId, int result)> downloaded;
    std::function<void(int taskId, const NetOutcome& why)> failed; // before its downloaded
    std::function<void(int taskId, const HomeReply& reply)> parsed;
    std::function<void(int taskId, long long length)> size;
    std::function<void(int taskId, long long received)> progress;

    void OnDownloaded(int taskId, int result) override;
    void OnDownloadFailed(int taskId, const NetOutcome& why) override;
    void OnParsed(int taskId, HomeReply reply) override;
    void OnDownloadSize(int taskId, long long length) override;
    void OnDownloadProgress(int taskId, long long received) override;

private:
    explicit DownloadReports(QObject* owner) : inbox_(owner) {}
    UiInbox inbox_;
};

} // namespace korvi
