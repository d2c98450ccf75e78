#include "mainwnd/head_image.h"

#include "cloud/http_tasks.h"
#include "shell/log_file.h"
#include "shell/paths.h"

#include <atomic>
#include <cstdio>

namespace korvi {

namespace {

// The file one fetch stores into: it goes when the last one holding it lets
// go, unless it became head.png by then.
class PartFile {
public:
    PartFile() {
        static std::atomic<unsigned> next{0};
        path_ = DataPath("head-" + std::to_string(++next) + ".part");
    }
    ~PartFile() { std::remove(path_.c_str()); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// One fetch's report, carried over to the window's thread. A fetch ended by
// its abort event reports nothing, and its file goes with the task.
class OnePicture : public DownloadObserver {
public:
    using Done = std::function<void(bool stored, const std::string& part)>;
    OnePicture(UiInbox inbox, std::shared_ptr<const PartFile> file, Done done)
        : inbox_(std::move(inbox)), file_(std::move(file)), done_(std::move(done)) {}

    void OnDownloaded(int, int result) override {
        inbox_.Post([done = done_, file = file_, stored = result == kDownloadStored] {
            done(stored, file->Path());
        });
    }

private:
    UiInbox inbox_;
    std::shared_ptr<const PartFile> file_;
    Done done_;
};

} // namespace

HeadImage::HeadImage(std::function<int()> sessionGeneration, QObject* parent)
    : QObject(parent), generation_(std::move(sessionGeneration)), inbox_(this) {}

HeadImage::~HeadImage() {
    Stop();
}

std::string HeadImage::Path() {
    return DataPath("head.png");
}

void HeadImage::Fetch(const std::string& url) {
    std::remove(Path().c_str());
    const int fetch = ++latest_;
    if (url.empty() || stopped_) return;
    if (!pictures_.IsRunning() && !pictures_.Start()) {
        LogFile::GetInstance().LogA("head image not fetched: no thread for it");
        return;
    }
    auto file = std::make_shared<const PartFile>();
    auto task = std::make_unique<FileDownloadTask>();
    task->taskId = TASK_HEAD_IMAGE;
    task->contentKind = CONTENT_IMAGE;
    task->url = url;
    task->localPath = file->Path();
    task->waitMs = kHeadImageWaitMs;
    task->abortEvent = abort_;
    task->observer = std::make_shared<OnePicture>(
        inbox_, file,
        [this, fetch, generation = generation_(), url](bool stored, const std::string& part) {
            Arrived(fetch, generation, stored, part, url);
        });
    pictures_.AddTask(std::move(task));
}

void HeadImage::Arrived(int fetch, int generation, bool stored, const std::string& part,
                        const std::string& url) {
    if (!stored) {
        LogFile::GetInstance().LogA("head image not fetched: %s", UrlForLog(url).c_str());
        return;
    }
    // Another session's picture, or one a newer fetch replaces.
    if (fetch != latest_ || generation != generation_()) return;
    if (std::rename(part.c_str(), Path().c_str()) != 0) {
        LogFile::GetInstance().LogA("head image not kept: cannot rename %s", part.c_str());
        return;
    }
    emit arrived(QString::fromStdString(Path()));
}

void HeadImage::Drop() {
    ++latest_;
    // The fetches asked for so far keep the event they were given: set, it
    // ends the running one and the queued ones unrun.
    abort_->Set();
    abort_ = std::make_shared<Event>(false, true);
}

void HeadImage::Stop() {
    if (stopped_) return;
    stopped_ = true;
    Drop();
    pictures_.Stop();
}

} // namespace korvi
