#include "cloud/http_tasks.h"

#include "cloud/http_client.h"
#include "platform/atomic_file.h"
#include "platform/unicode.h"
#include "shell/text.h"

#include <fstream>
#include <sstream>

namespace korvi {

namespace {

// Checks the finished request and stores its body; the download result,
// with what the reply came to in outcome. contentKind 0 takes any content
// type.
int StoreReply(const HttpClient& client, const std::string& localPath, int contentKind,
               NetOutcome& outcome) {
    // A body cut short (the connection dropped after "200 OK") is a failure:
    // it must never replace a good file.
    outcome = OutcomeOf(client);
    if (outcome.Failed() || !ReplyComplete(client)) {
        if (!outcome.Failed()) outcome = UnusableReply(client.statusCode, "not whole");
        return kDownloadHttpFailed;
    }
    if (contentKind && !ContentTypeAccepted(contentKind, client.contentType)) {
        outcome = UnusableReply(client.statusCode,
                                "content type \"" + WideToUtf8(client.contentType) + "\"");
        return kDownloadTypeRefused;
    }
    // A file that cannot be written is a failed download, not a stored one.
    return WriteFileAtomically(localPath, *client.body) ? kDownloadStored : kDownloadHttpFailed;
}

// The failure's cause goes first, then the failure.
void ReportDownload(DownloadObserver& observer, int taskId, int result, const NetOutcome& why) {
    if (why.Failed()) observer.OnDownloadFailed(taskId, why);
    observer.OnDownloaded(taskId, result);
}

// T must derive from ReportingTask. The concrete type is returned so that the caller can still set
// the url and path; once the task is moved into the queue the caller has no pointer to it.
template <class T>
std::unique_ptr<T> NewTask(int taskId, std::shared_ptr<DownloadObserver> observer,
                           std::shared_ptr<Event> abort) {
    auto task = std::make_unique<T>();
    task->taskId = taskId;
    task->observer = std::move(observer);
    task->abortEvent = std::move(abort);
    return task;
}

} // namespace

// JSON and images get 4 MiB (4194304 bytes). RomDownloadTask does not ask here and sets its own 16
// MiB limit.
long long MaxBodyBytes(int contentKind) {
    return contentKind == CONTENT_JSON || contentKind == CONTENT_IMAGE ? kMaxReplyBytes : 0;
}

// Image types must match exactly, so "image/png; q=1" is refused. JSON is matched by its
// beginning, which lets "application/json; charset=utf-8" through, and a reply that names no type
// also passes as JSON.
bool ContentTypeAccepted(int contentKind, const std::wstring& type) {
    if (contentKind == CONTENT_IMAGE)
        return type == L"image/png" || type == L"image/gif" || type == L"image/jpeg" ||
               type == L"image/webp";
    if (contentKind == CONTENT_JSON)
        return type.empty() || type.rfind(L"application/json", 0) == 0 ||
               type.rfind(L"application/x-json", 0) == 0;
    return false;
}

int DownloadToFile(const std::string& url, const std::string& localPath, int contentKind,
                   Event* abort, long waitMs, NetOutcome* outcome) {
    HttpClient client; // one client per download
    client.OpenSession(SignalCompletion);
    client.SetConnectTimeout(kConnectTimeoutMs);
    client.maxBodyBytes = MaxBodyBytes(contentKind);
    if (client.SendGet(Utf8ToWide(url)) && WaitForRequest(client, waitMs, abort) == 1) return -1;
    NetOutcome reply;
    const int result = StoreReply(client, localPath, contentKind, reply);
    if (outcome) *outcome = reply;
    return result;
}

int FileDownloadTask::Run(TaskQueue&) {
    if (Aborted()) return 1;
    NetOutcome why;
    int result = DownloadToFile(url, localPath, contentKind, abortEvent.get(), waitMs, &why);
    if (result >= 0 && observer && !Aborted()) ReportDownload(*observer, taskId, result, why);
    return 1;
}

int RomDownloadTask::Run(TaskQueue&) {
    if (Aborted()) return 1;
    HttpClient client;
    client.OpenSession(SignalProgress);
    client.SetConnectTimeout(kConnectTimeoutMs);
    client.reportProgress = true;
    client.maxBodyBytes = kMaxRomPackageBytes;
    // The wait below starts again with every piece: a package that trickles
    // in forever ends here, as a time-out.
    client.SetLowSpeedLimit(kRomLowSpeedBytesPerSecond, waitMs);
    if (client.SendGet(Utf8ToWide(url))) {
        for (;;) {
            // A pending progress report goes out before the completion.
            std::vector<Event*> events{&client.progressEvent, &client.doneEvent};
            if (abortEvent) events.push_back(abortEvent.get());
            int which = WaitAny(events, waitMs);
            if (which == 0) {
                if (observer) {
                    observer->OnDownloadSize(taskId, client.contentLength);
                    observer->OnDownloadProgress(taskId, client.received);
                }
                continue;
            }
            if (which < 0) client.GiveUp(waitMs);
            if (which == 2) {
                client.Cancel();
                return 1; // the dialog closed: no reports
            }
            break;
        }
    }
    NetOutcome why;
    const int result = StoreReply(client, localPath, 0, why);
    if (!observer || Aborted()) return 1;
    if (result == kDownloadStored) observer->OnDownloadProgress(taskId, client.received);
    ReportDownload(*observer, taskId, result, why);
    return 1;
}

int ReadStoredReply(const std::string& path, HomeReply& reply) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kReadCannotOpen;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().empty()) return kReadEmpty;
    reply = HomeReply{};
    ParseHomeReply(bytes.str(), reply); // success tells whether it parsed
    return 0;
}

int ReplyParseTask::Run(TaskQueue&) {
    if (Aborted() || !observer) return 1;
    HomeReply reply;
    if (const int failed = ReadStoredReply(localPath, reply)) {
        observer->OnReadFailed(taskId, failed);
        return 1;
    }
    observer->OnParsed(taskId, std::move(reply)); // reported also when it failed: success tells
    return 1;
}

int QueueHttpDownload(TaskQueue& queue, int taskId, int contentKind,
                      std::shared_ptr<DownloadObserver> observer, const std::string& url,
                      const std::string& localPath, std::shared_ptr<Event> abort) {
    auto task = NewTask<FileDownloadTask>(taskId, std::move(observer), std::move(abort));
    task->contentKind = contentKind;
    task->url = url;
    task->localPath = localPath;
    return queue.AddTask(std::move(task));
}

int QueueFileParse(TaskQueue& queue, int taskId, std::shared_ptr<DownloadObserver> observer,
                   const std::string& localPath, std::shared_ptr<Event> abort) {
    auto task = NewTask<ReplyParseTask>(taskId, std::move(observer), std::move(abort));
    task->localPath = localPath;
    return queue.AddTask(std::move(task));
}

// The download and the parse of the ROM information share the id TASK_ROM_INFO; the observer tells
// them apart by which method is called.
int QueueRomInfoDownload(TaskQueue& queue, std::shared_ptr<DownloadObserver> observer,
                         const std::string& url, const std::string& localPath,
                         std::shared_ptr<Event> abort) {
    return QueueHttpDownload(queue, TASK_ROM_INFO, CONTENT_JSON, std::move(observer), url,
                             localPath, std::move(abort));
}

int QueueRomDownload(TaskQueue& queue, std::shared_ptr<DownloadObserver> observer,
                     const std::string& url, const std::string& localPath,
                     std::shared_ptr<Event> abort) {
    auto task = NewTask<RomDownloadTask>(TASK_ROM_FILE, std::move(observer), std::move(abort));
    task->url = url;
    task->localPath = localPath;
    return queue.AddTask(std::move(task));
}

int QueueRomInfoParse(TaskQueue& queue, std::shared_ptr<DownloadObserver> observer,
                      const std::string& localPath, std::shared_ptr<Event> abort) {
    return QueueFileParse(queue, TASK_ROM_INFO, std::move(observer), localPath, std::move(abort));
}

} // namespace korvi
