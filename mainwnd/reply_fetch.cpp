#include "mainwnd/reply_fetch.h"

#include "cloud/http_tasks.h"
#include "shell/paths.h"

#include <atomic>
#include <cstdio>

namespace korvi {

namespace {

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
    QueueHttpDownload(worker_, taskId, CONTENT_JSON, request, url, request->Path(), abort_);
}

void ReplyFetcher::Read(int taskId, const std::string& path, ReplyHandler done) const {
    QueueFileParse(
        worker_, taskId,
        std::make_shared<OneReply>(inbox_, worker_, abort_, path, false, std::move(done)), path,
        abort_);
}

} // namespace korvi
