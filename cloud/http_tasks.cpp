#include "cloud/http_tasks.h"

#include "cloud/async_http.h"
#include "shell/messages.h"
#include "shell/text.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace korvi {

namespace {

std::mutex g_dialogLock;
MessageTarget* g_currentDialog = nullptr;

// Posts to a task's target; for the firmware dialog's tasks only while that
// dialog is current (checked and posted under the lock, so the dialog cannot
// go away in between).
void Deliver(bool onlyWhileCurrent, MessageTarget* target, unsigned id, std::intptr_t w,
             std::intptr_t l, std::unique_ptr<MessagePayload> payload = nullptr) {
    if (!target) return;
    if (!onlyWhileCurrent) {
        target->Post(id, w, l, std::move(payload));
        return;
    }
    std::lock_guard<std::mutex> guard(g_dialogLock);
    if (g_currentDialog == target) target->Post(id, w, l, std::move(payload));
}

// Sent messages wait for the window: not under the lock, which the dialog
// takes while it closes.
void SendIfCurrent(MessageTarget* dialog, unsigned id, std::intptr_t w, std::intptr_t l) {
    if (IsCurrentFirmwareDialog(dialog)) dialog->Send(id, w, l);
}

bool RequestSucceeded(const AsyncWinHttp& client) {
    return client.statusCode == 200 && client.statusOk;
}

// Checks the finished request and stores its body; the WM_TASK_DOWNLOADED
// result. contentKind 0 takes any content type.
int StoreReply(const AsyncWinHttp& client, const std::string& localPath, int contentKind) {
    if (!RequestSucceeded(client)) return kDownloadHttpFailed;
    if (contentKind && !ContentTypeAccepted(contentKind, client.contentType))
        return kDownloadTypeRefused;
    // A file that cannot be written is a failed download, not a stored one.
    return ReplaceFile(localPath, client.body.value_or(std::string())) ? kDownloadStored
                                                                       : kDownloadHttpFailed;
}

// The common part of the downloads: fetch, check, store. Returns the
// WM_TASK_DOWNLOADED result, or -1 when the wait was aborted.
int Download(AsyncWinHttp& client, CompletionCallback callback, const std::string& url,
             const std::string& localPath, int contentKind, Event* abort, long waitMs) {
    client.OpenSession(callback);
    client.SetConnectTimeout(kConnectTimeoutMs);
    if (client.SendGet(Utf8ToWide(url))) {
        if (WaitForRequest(client, waitMs, abort) == 1) return -1;
    }
    return StoreReply(client, localPath, contentKind);
}

} // namespace

bool ContentTypeAccepted(int contentKind, const std::wstring& type) {
    if (contentKind == CONTENT_IMAGE)
        return type == L"image/png" || type == L"image/gif" || type == L"image/jpeg" ||
               type == L"image/webp";
    if (contentKind == CONTENT_JSON)
        return type.empty() || type.rfind(L"application/json", 0) == 0 ||
               type.rfind(L"application/x-json", 0) == 0;
    return false;
}

void SetCurrentFirmwareDialog(MessageTarget* dialog) {
    std::lock_guard<std::mutex> guard(g_dialogLock);
    g_currentDialog = dialog;
}

bool IsCurrentFirmwareDialog(const MessageTarget* dialog) {
    std::lock_guard<std::mutex> guard(g_dialogLock);
    return dialog && g_currentDialog == dialog;
}

bool ReplaceFile(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".part";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

int DownloadToFile(const std::string& url, const std::string& localPath, int contentKind,
                   Event* abort, long waitMs) {
    AsyncWinHttp client; // one client per download
    return Download(client, SignalCompletion, url, localPath, contentKind, abort, waitMs);
}

int CDuiFileTask::Run(TaskQueue&) {
    int result = DownloadToFile(url, localPath, contentKind, abortEvent.get(), waitMs);
    if (result >= 0) Deliver(false, target, WM_TASK_DOWNLOADED, taskId, result);
    return 1;
}

int CDuiFileTask2::Run(TaskQueue&) {
    if (!IsCurrentFirmwareDialog(target)) return 1;
    AsyncWinHttp& client = RomFileHttpClient();
    client.OpenSession(SignalProgress);
    client.SetConnectTimeout(kConnectTimeoutMs);
    client.reportProgress = true;
    bool sent = client.SendGet(Utf8ToWide(url));
    client.reportProgress = false;
    if (sent) {
        for (;;) {
            // A pending progress report goes out before the completion.
            std::vector<Event*> events{&client.progressEvent, &client.doneEvent};
            if (abortEvent) events.push_back(abortEvent.get());
            int which = WaitAny(events, waitMs);
            if (which == 0) {
                SendIfCurrent(target, WM_DOWNLOAD_SIZE, taskId, client.contentLength);
                SendIfCurrent(target, WM_DOWNLOAD_PROGRESS, taskId, client.received);
                continue;
            }
            if (which != 1) client.Cancel();
            if (which == 2) return 1; // the dialog closed: no messages
            break;
        }
    }
    const int result = StoreReply(client, localPath, 0); // any content type
    if (result == kDownloadStored)
        SendIfCurrent(target, WM_DOWNLOAD_PROGRESS, taskId, client.received);
    Deliver(true, target, WM_TASK_DOWNLOADED, taskId, result);
    return 1;
}

int CDuiFileTask3::Run(TaskQueue&) {
    if (!IsCurrentFirmwareDialog(target)) return 1;
    int result = Download(RomInfoHttpClient(), SignalCompletionBrief, url, localPath, CONTENT_JSON,
                          abortEvent.get(), waitMs);
    if (result >= 0) Deliver(true, target, WM_TASK_DOWNLOADED, taskId, result);
    return 1;
}

int CDuiReadFileTask::Run(TaskQueue&) {
    std::ifstream in(localPath, std::ios::binary);
    if (!in) {
        Deliver(onlyWhileCurrent, target, WM_TASK_READ_FAILED, taskId, kReadCannotOpen);
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        Deliver(onlyWhileCurrent, target, WM_TASK_READ_FAILED, taskId, kReadEmpty);
        return 1;
    }
    auto reply = std::make_unique<PayloadOf<HomeReply>>(HomeReply{});
    ParseHomeReply(bytes, reply->value); // posted also when it failed: success tells
    Deliver(onlyWhileCurrent, target, WM_TASK_PARSED, taskId, 0, std::move(reply));
    return 1;
}

namespace {
template <class Task> Task* NewTask(int kind, int taskId, MessageTarget* target) {
    auto* task = new Task;
    task->kind = kind;
    task->taskId = taskId;
    task->target = target;
    return task;
}
} // namespace

int QueueHttpDownload(int taskId, int contentKind, MessageTarget* window, const std::string& url,
                      const std::string& localPath, std::shared_ptr<Event> abort,
                      TaskQueue& queue) {
    auto* task = NewTask<CDuiFileTask>(kDownloadTask, taskId, window);
    task->contentKind = contentKind;
    task->url = url;
    task->localPath = localPath;
    task->abortEvent = std::move(abort);
    return queue.AddTask(task);
}

int QueueFileParse(int taskId, MessageTarget* window, const std::string& localPath,
                   TaskQueue& queue) {
    auto* task = NewTask<CDuiReadFileTask>(kReadTask, taskId, window);
    task->localPath = localPath;
    return queue.AddTask(task);
}

int QueueRomInfoDownload(MessageTarget* dialog, const std::string& url,
                         const std::string& localPath, std::shared_ptr<Event> abort,
                         TaskQueue& queue) {
    auto* task = NewTask<CDuiFileTask3>(kDownloadTask, TASK_ROM_INFO, dialog);
    task->url = url;
    task->localPath = localPath;
    task->abortEvent = std::move(abort);
    return queue.AddTask(task);
}

int QueueRomDownload(MessageTarget* dialog, const std::string& url, const std::string& localPath,
                     std::shared_ptr<Event> abort, TaskQueue& queue) {
    auto* task = NewTask<CDuiFileTask2>(kDownloadTask, TASK_ROM_FILE, dialog);
    task->url = url;
    task->localPath = localPath;
    task->abortEvent = std::move(abort);
    return queue.AddTask(task);
}

int QueueRomInfoParse(MessageTarget* dialog, const std::string& localPath, TaskQueue& queue) {
    auto* task = NewTask<CDuiReadFileTask3>(kReadTask, TASK_ROM_INFO, dialog);
    task->localPath = localPath;
    return queue.AddTask(task);
}

} // namespace korvi
