// Downloads of server replies and files, and the reading of stored replies,
// as tasks on the background worker. Each task reports to the observer it was
// given, on the worker thread; a window's observer carries the reports over
// to its own thread and drops them once the window is gone.
#pragma once

#include "cloud/net_failure.h"
#include "cloud/server_api.h"
#include "cloud/service_wait.h"
#include "platform/event.h"
#include "shell/task_queue.h"

#include <memory>
#include <string>

namespace korvi {

enum ContentKind { CONTENT_IMAGE = 1, CONTENT_JSON = 2 };
enum DownloadResult { kDownloadStored = 0, kDownloadHttpFailed = 1, kDownloadTypeRefused = 2 };
enum ReadFailure { kReadCannotOpen = 1, kReadEmpty = 2 };

// Which download a report is about.
enum TaskId : int {
    TASK_HEAD_IMAGE = 302,
    TASK_HOME = 303,
    TASK_USER_PROFILE = 304,
    TASK_SAVE_PROFILE = 305,
    TASK_ROM_FILE = 306,
    TASK_ROM_INFO = 307,
};

// The most bytes a download may bring: a larger body is a failed download
// (kDownloadHttpFailed) and the old file stays as it was.
inline constexpr long long kMaxRomPackageBytes = 16LL << 20; // the ROM package
inline constexpr long long kMaxReplyBytes = 4LL << 20;       // JSON replies and images
// A ROM package that comes slower than this for a whole wait is given up.
inline constexpr long kRomLowSpeedBytesPerSecond = 1024;

// The limit of a download of that content kind, 0 for none.
long long MaxBodyBytes(int contentKind);

bool ContentTypeAccepted(int contentKind, const std::wstring& contentType);

class DownloadObserver {
public:
    virtual ~DownloadObserver() = default;
    // A download ended: kDownloadStored, kDownloadHttpFailed or
    // kDownloadTypeRefused. Not reported when its abort event ended it.
    virtual void OnDownloaded(int /*taskId*/, int /*result*/) {}
    // Why the service's reply failed, just before the download's failure
    // is reported (not for a reply that came whole but could not be stored).
    virtual void OnDownloadFailed(int /*taskId*/, const NetOutcome& /*why*/) {}
    // A stored reply was read (reply.success tells whether it parsed).
    virtual void OnParsed(int /*taskId*/, HomeReply /*reply*/) {}
    virtual void OnReadFailed(int /*taskId*/, int /*reason*/) {}
    // The ROM image download: its size (-1 when not announced), then the
    // bytes received so far, before OnDownloaded.
    virtual void OnDownloadSize(int /*taskId*/, long long /*length*/) {}
    virtual void OnDownloadProgress(int /*taskId*/, long long /*received*/) {}
};

// What every task of this file carries.
class ReportingTask : public Task {
public:
    int taskId = 0;
    std::shared_ptr<DownloadObserver> observer;
    // When set (a manual-reset event), the task ends without any report:
    // its window has closed.
    std::shared_ptr<Event> abortEvent;

protected:
    bool Aborted() const { return abortEvent && abortEvent->IsSet(); }
};

class DownloadTask : public ReportingTask {
public:
    std::string url;
    std::string localPath;
    long waitMs = ServiceWaitMs();
};

// Downloads url into localPath (the main window's downloads and the ROM
// version info).
class FileDownloadTask : public DownloadTask {
public:
    int Run(TaskQueue& queue) override;
    int contentKind = CONTENT_JSON;
};

// The ROM image (task 306), reporting its size and progress; any content
// type is stored.
class RomDownloadTask : public DownloadTask {
public:
    int Run(TaskQueue& queue) override;
};

// Reads a stored JSON reply and reports the parsed HomeReply.
class ReplyParseTask : public ReportingTask {
public:
    int Run(TaskQueue& queue) override;
    std::string localPath;
};

// Queueing functions; each returns the task's sequence number.
int QueueHttpDownload(TaskQueue& queue, int taskId, int contentKind,
                      std::shared_ptr<DownloadObserver> observer, const std::string& url,
                      const std::string& localPath, std::shared_ptr<Event> abort = nullptr);
int QueueFileParse(TaskQueue& queue, int taskId, std::shared_ptr<DownloadObserver> observer,
                   const std::string& localPath, std::shared_ptr<Event> abort = nullptr);
// Reads a reply stored in a file, here and now: 0 with the reply parsed (its
// success says whether the service agreed, or the text was no reply), else
// the ReadFailure.
int ReadStoredReply(const std::string& path, HomeReply& reply);
int QueueRomInfoDownload(TaskQueue& queue, std::shared_ptr<DownloadObserver> observer,
                         const std::string& url, const std::string& localPath,
                         std::shared_ptr<Event> abort);
int QueueRomDownload(TaskQueue& queue, std::shared_ptr<DownloadObserver> observer,
                     const std::string& url, const std::string& localPath,
                     std::shared_ptr<Event> abort);
int QueueRomInfoParse(TaskQueue& queue, std::shared_ptr<DownloadObserver> observer,
                      const std::string& localPath, std::shared_ptr<Event> abort);

// Fetches url into localPath with a client of its own; the download result,
// or -1 when abort ended the wait. A reply that did not arrive whole, or is
// larger than MaxBodyBytes(contentKind), is a failure and leaves the old file
// as it was; outcome (when given) says what the service's reply came to.
int DownloadToFile(const std::string& url, const std::string& localPath, int contentKind,
                   Event* abort = nullptr, long waitMs = ServiceWaitMs(),
                   NetOutcome* outcome = nullptr);

} // namespace korvi
