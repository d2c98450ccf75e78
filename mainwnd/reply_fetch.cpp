#include "mainwnd/reply_fetch.h"

#include "cloud/http_tasks.h"
#include "shell/log_file.h"
#include "shell/paths.h"

#include <atomic>
#include <cstdio>

namespace korvi {

namespace {

// What the log calls the request.
const char* RequestName(int taskId) {
    switch (taskId) {
    case TASK_HOME:
        return "home summary";
    case TASK_USER_PROFILE:
        return "profile";
    case TASK_SAVE_PROFILE:
        return "profile upload";
    default:
        return "reply";
    }
}

// A reply file that goes when the last one holding it lets go: whether its
// outcome was handed over, dropped with a closing window, or never came.
class ReplyFile {
public:
    explicit ReplyFile(std::string path) : path_(std::move(path)) {}
    ~ReplyFile() { std::remove(path_.c_str()); }
    ReplyFile(const ReplyFile&) = delete;
    ReplyFile& operator=(const ReplyFile&) = delete;

private:
    std::string path_;
};

// One request's observer, on the worker: a stored reply is read at once,
// and the first end of any kind is the request's outcome.
class OneReply : public DownloadObserver, public std::enable_shared_from_this<OneReply> {
public:
    // removeAfter: the file is the request's own and goes with it.
    OneReply(UiInbox inbox, TaskQueue& worker, std::shared_ptr<Event> abort, std::string path,
             bool removeAfter, ReplyHandler done)
        : inbox_(std::move(inbox)), worker_(worker), abort_(std::move(abort)),
          path_(std::move(path)),
          file_(removeAfter ? std::make_shared<const ReplyFile>(path_) : nullptr),
          done_(std::move(done)) {}

    const std::string& Path() const { return path_; }

    void OnDownloaded(int taskId, int result) override {
        if (result == kDownloadStored)
            QueueFileParse(worker_, taskId, shared_from_this(), path_, abort_);
        else
            Finish(nullptr);
    }
    void OnParsed(int, HomeReply reply) override {
        Finish(std::make_shared<const HomeReply>(std::move(reply)));
    }
    void OnReadFailed(int, int) override { Finish(nullptr); }
    // The log says how the request failed; the outcome follows as above.
    void OnDownloadFailed(int taskId, const NetOutcome& why) override {
        LogFile::GetInstance().LogA("%s not fetched: %s: %s", RequestName(taskId),
                                    NetOutcomeForLog(why).c_str(), UrlForLog(url_).c_str());
    }
    void SetUrl(std::string url) { url_ = std::move(url); }

private:
    void Finish(std::shared_ptr<const HomeReply> reply) {
        if (!done_) return; // the outcome was handed over already
        // file: gone once the outcome has run, or been dropped with the window.
        inbox_.Post([done = std::move(done_), reply, path = path_, file = file_] {
            done(reply.get(), path);
        });
        done_ = nullptr;
    }

    UiInbox inbox_;
    TaskQueue& worker_;
    std::shared_ptr<Event> abort_;
    std::string path_;
    std::shared_ptr<const ReplyFile> file_;
    ReplyHandler done_;
    std::string url_; // what was asked, for the log
};

// A name no other request of this run has.
std::string RequestFile(const std::string& stem) {
    static std::atomic<unsigned> next{0};
    return DataPath(stem + "-" + std::to_string(++next) + ".dat");
}

} // namespace

ReplyFetcher::ReplyFetcher(QObject* owner, TaskQueue& worker, std::shared_ptr<Event> abort)
    : inbox_(owner), worker_(worker), abort_(std::move(abort)) {}

void ReplyFetcher::Fetch(int taskId, const std::string& url, const std::string& stem,
                         ReplyHandler done) const {
    auto request = std::make_shared<OneReply>(inbox_, worker_, abort_, RequestFile(stem), true,
                                              std::move(done));
    request->SetUrl(url);
    QueueHttpDownload(worker_, taskId, CONTENT_JSON, request, url, request->Path(), abort_);
}

void ReplyFetcher::Read(int taskId, const std::string& path, ReplyHandler done) const {
    QueueFileParse(
        worker_, taskId,
        std::make_shared<OneReply>(inbox_, worker_, abort_, path, false, std::move(done)), path,
        abort_);
}

} // namespace korvi
