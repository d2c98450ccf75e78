// Downloads of server replies and files, and the reading of stored replies,
// as tasks on the background worker. They report to the window that queued
// them with WM_TASK_DOWNLOADED, WM_TASK_PARSED and WM_TASK_READ_FAILED.
#pragma once

#include "cloud/server_api.h"
#include "platform/event.h"
#include "shell/message_target.h"
#include "shell/task_queue.h"

#include <memory>
#include <string>

namespace korvi {

enum ContentKind { CONTENT_IMAGE = 1, CONTENT_JSON = 2 };
enum DownloadResult { kDownloadStored = 0, kDownloadHttpFailed = 1, kDownloadTypeRefused = 2 };
enum ReadFailure { kReadCannotOpen = 1, kReadEmpty = 2 };
enum TaskKind { kActionTask = 1, kDownloadTask = 2, kReadTask = 3 };

inline constexpr long kTaskWaitMs = 180000;

bool ContentTypeAccepted(int contentKind, const std::wstring& contentType);

// The firmware dialog while it exists: its tasks deliver only to the dialog
// that is current, so a closed dialog never hears from them. The dialog
// clears it before it is destroyed.
void SetCurrentFirmwareDialog(MessageTarget* dialog);
bool IsCurrentFirmwareDialog(const MessageTarget* dialog);

// What every download task carries.
class DownloadTask : public IBaseTask {
public:
    std::string url;
    std::string localPath;
    std::shared_ptr<Event> abortEvent; // optional: ends the wait early
    long waitMs = kTaskWaitMs;
};

// Downloads url into localPath with a client of its own (main window).
class CDuiFileTask : public DownloadTask {
public:
    int Run(TaskQueue& queue) override;
    int contentKind = CONTENT_JSON;
};

// The ROM image (task 306), with size and progress sent to the dialog.
class CDuiFileTask2 : public DownloadTask {
public:
    int Run(TaskQueue& queue) override;
};

// The ROM version info (task 307).
class CDuiFileTask3 : public DownloadTask {
public:
    int Run(TaskQueue& queue) override;
};

// Reads a stored JSON reply and posts the parsed HomeReply.
class CDuiReadFileTask : public IBaseTask {
public:
    int Run(TaskQueue& queue) override;
    std::string localPath;
    bool onlyWhileCurrent = false; // the firmware dialog's variant
};

// The firmware dialog's reader of rver.dat (task 307).
class CDuiReadFileTask3 : public CDuiReadFileTask {
public:
    CDuiReadFileTask3() { onlyWhileCurrent = true; }
};

// Queueing functions; each returns the task's sequence number.
int QueueHttpDownload(int taskId, int contentKind, MessageTarget* window, const std::string& url,
                      const std::string& localPath, std::shared_ptr<Event> abort = nullptr,
                      TaskQueue& queue = TaskQueue::Instance());
int QueueFileParse(int taskId, MessageTarget* window, const std::string& localPath,
                   TaskQueue& queue = TaskQueue::Instance());
int QueueRomInfoDownload(MessageTarget* dialog, const std::string& url,
                         const std::string& localPath, std::shared_ptr<Event> abort,
                         TaskQueue& queue = TaskQueue::Instance());
int QueueRomDownload(MessageTarget* dialog, const std::string& url, const std::string& localPath,
                     std::shared_ptr<Event> abort, TaskQueue& queue = TaskQueue::Instance());
int QueueRomInfoParse(MessageTarget* dialog, const std::string& localPath,
                      TaskQueue& queue = TaskQueue::Instance());

// Fetches url into localPath with a client of its own; the WM_TASK_DOWNLOADED
// result (-1 when abort ended the wait).
int DownloadToFile(const std::string& url, const std::string& localPath, int contentKind,
                   Event* abort = nullptr, long waitMs = kTaskWaitMs);

// Writes bytes to path through a temporary file and a rename: the old file
// stays whole when writing fails.
bool ReplaceFile(const std::string& path, const std::string& bytes);

} // namespace korvi
