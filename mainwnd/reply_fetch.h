// A reply of the service fetched for one request: downloaded into a file of
// that request alone, read on the worker, and its outcome handed to the
// window's thread exactly once, whatever it is; the file is removed after,
// and also when the window closes before the outcome reaches it.
// Two requests, of two accounts say, never read each other's reply.
#pragma once

#include "cloud/http_tasks.h"
#include "platform/event.h"
#include "shell/task_queue.h"
#include "ui/ui_inbox.h"

#include <functional>
#include <memory>
#include <string>

namespace korvi {

// The outcome of one request: the reply read (its success flag tells whether
// the service agreed), or nullptr when none came: the download failed or was
// refused, or the stored reply could not be read or was empty. file holds the
// reply until the function returns; it may move it elsewhere to keep it.
using ReplyHandler = std::function<void(const HomeReply* reply, const std::string& file)>;

class ReplyFetcher {
public:
    // Outcomes run on owner's thread while owner lives; once abort is set,
    // the requests end without one.
    ReplyFetcher(QObject* owner, TaskQueue& worker, std::shared_ptr<Event> abort);

    // Fetches url (JSON) into a file of its own, named after stem ("user":
    // "user-7.dat" in the data folder). Any thread may call it.
    void Fetch(int taskId, const std::string& url, const std::string& stem,
               ReplyHandler done) const;
    // Reads a reply stored earlier, which stays where it is.
    void Read(int taskId, const std::string& path, ReplyHandler done) const;

private:
    UiInbox inbox_;
    TaskQueue& worker_;
    std::shared_ptr<Event> abort_;
};

} // namespace korvi
