#include "sync/upload_batch.h"

#include "cloud/http_client.h"
#include "cloud/http_tasks.h"
#include "cloud/multipart_form.h"
#include "cloud/server_api.h"
#include "cloud/upload_package.h"
#include "platform/unicode.h"
#include "shell/crash_point.h"
#include "shell/data_lock.h"
#include "shell/log_file.h"
#include "shell/text.h"
#include "sync/journal_settle.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

namespace korvi {

namespace {

// The longest a reply waits to be taken in after a cancel: another
// program's steps on the folder are short.
constexpr int kAnswerLockWaitMs = 10000;

// The data folder's lock for one journal step; false when it could not be
// had (the context says why). The step that takes a reply in is not given
// up for a cancel: what the service took is never sent again.
bool Lock(BatchContext& c, FileLock& lock, bool forTheAnswer = false) {
    // Said only while the run goes on: after a cancel nothing more is.
    std::function<void()> waiting;
    if (!forTheAnswer || !c.cancel)
        waiting = [&c] { c.observer.OnStatus({SyncStage::WaitingForOtherSync}); };
    const FileLock::Result locked = LockDataFolder(
        lock, c.dataFolder, waiting, forTheAnswer ? nullptr : &c.cancel,
        forTheAnswer ? std::min(c.request.lockWaitMs, kAnswerLockWaitMs) : c.request.lockWaitMs);
    if (locked == FileLock::Result::Locked) return true;
    if (locked == FileLock::Result::TimedOut) c.folderBusy = true;
    if (locked == FileLock::Result::Failed) c.lockProblem = std::strerror(lock.Error());
    return false;
}

// The archive's bytes, read whole; the file goes at once.
std::string TakeArchive(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path.c_str());
    return bytes;
}

MultipartForm FormFor(const std::string& archive) {
    MultipartForm form;
    std::wstring name =
        Utf8ToWide(FormatString("YoKiZ_%ld.zip", static_cast<long>(std::time(nullptr))));
    form.AddFile(name, archive.data(), archive.size());
    form.Finish();
    return form;
}

// The waiting rows of the first device that has any, but those this run left out.
std::vector<JournalFile> Candidates(BatchContext& c) {
    std::vector<JournalFile> rows;
    for (const JournalFile& row : c.journal.InState(FileState::Stored)) {
        if (c.notSent.leftOut.count(c.dataFolder + row.device + "/" + row.name)) continue;
        if (!rows.empty() && row.device != rows.front().device) continue;
        rows.push_back(row);
    }
    return rows;
}

// This process's batches under way, by data folder: what is recorded as
// this process's in a journal but is not here was left by a step that
// failed to take its answer in.
std::mutex inFlightLock;
std::set<std::pair<std::string, int64_t>> inFlight;

class InFlight {
public:
    InFlight(std::string folder, int64_t batch) : key_(std::move(folder), batch) {
        std::lock_guard<std::mutex> guard(inFlightLock);
        inFlight.insert(key_);
    }
    ~InFlight() {
        std::lock_guard<std::mutex> guard(inFlightLock);
        inFlight.erase(key_);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::pair<std::string, int64_t> key_;
};

} // namespace

bool BatchInFlightHere(const std::string& dataFolder, int64_t batch) {
    std::lock_guard<std::mutex> guard(inFlightLock);
    return inFlight.count({dataFolder, batch}) > 0;
}

BatchOutcome SendNextBatch(BatchContext& c) {
    // 1. Choose, under the lock.
    std::vector<JournalFile> rows;
    {
        FileLock lock;
        if (!Lock(c, lock)) return c.cancel ? BatchOutcome::Cancelled : BatchOutcome::Busy;
        rows = Candidates(c);
    }
    if (rows.empty()) return BatchOutcome::NothingWaiting;
    if (!c.analysing) c.observer.OnStatus({SyncStage::Analysing});
    c.analysing = true;
    const std::string device = rows.front().device;
    std::vector<DataFileEntry> entries;
    for (const JournalFile& row : rows) {
        DataFileEntry entry;
        entry.fullPath = c.dataFolder + device + "/" + row.name;
        entry.fileName = row.name;
        entry.number = static_cast<int32_t>(row.number);
        entry.size = row.size;
        entries.push_back(entry);
    }

    // 2. Zip, each archive fresh under a name of its own, gone once read.
    const std::string archivePath = UploadArchivePath(c.dataFolder, ++c.batches);
    const std::vector<UploadEntry> chosen = ChooseUploadFiles(entries, kFilesPerUpload);
    ZipProblems zipped;
    const std::vector<UploadEntry> files = ZipDataFiles(chosen, archivePath, &zipped);
    for (const ZipProblems::LeftOut& file : zipped.leftOut) {
        c.observer.OnLog(Utf8ToWide("not sent (" + file.why + ")"));
        c.notSent.Note(file.why, file.path);
        c.notSent.leftOut.insert(file.path);
    }
    if (!zipped.archive.empty()) {
        c.observer.OnLog(Utf8ToWide("not sent (" + zipped.archive + ")"));
        c.notSent.Note(zipped.archive, archivePath);
        return BatchOutcome::ArchiveFailed;
    }
    if (files.empty()) return BatchOutcome::AllLeftOut;
    const std::string archive = TakeArchive(archivePath);
    std::vector<int64_t> ids;
    for (const UploadEntry& file : files)
        for (const JournalFile& row : rows)
            if (c.dataFolder + device + "/" + row.name == file.path) ids.push_back(row.id);

    // 3. Recorded before it leaves: a kill from here on sends it again once.
    int64_t batch = 0;
    std::unique_ptr<InFlight> underWay;
    {
        FileLock lock;
        if (!Lock(c, lock)) return c.cancel ? BatchOutcome::Cancelled : BatchOutcome::Busy;
        batch = c.journal.BeginBatch(device, ids);
        // Said under way before another run of this process can look.
        if (batch > 0) underWay = std::make_unique<InFlight>(c.dataFolder, batch);
    }
    // Another program took one of them meanwhile: the next round chooses again.
    if (batch < 0) return BatchOutcome::TakenMeanwhile;
    if (batch == 0) {
        c.journalProblem = "cannot write the journal: " + c.journal.Db().Error();
        return BatchOutcome::JournalFailed;
    }

    CrashPoint("batch-recorded-before-its-request");
    // 4. The request, with no lock held.
    const MultipartForm form = FormFor(archive);
    HttpClient client;
    client.OpenSession(SignalCompletion);
    client.SetConnectTimeout(kConnectTimeoutMs);
    client.maxBodyBytes = kMaxReplyBytes; // a larger reply is no list of names
    client.onSendProgress = [&c](long long sent, long long total) {
        c.observer.OnUploadProgress(sent, total);
    };
    const std::string url = UploadUrl(c.request.serverBaseUrl, c.request.session, device);
    c.observer.OnLog(
        Utf8ToWide(FormatString("PostRequest url:%s---data size:%d", UrlForLog(url).c_str(),
                                static_cast<int>(form.Size()))));
    const bool cancelled =
        client.SendPost(Utf8ToWide(url), kUploadHeader, form.Data().data(), form.Size()) &&
        WaitForRequest(client, c.request.timeoutMs, c.abort) == 1;

    // 5. The answer, matched against the batch, under the lock.
    std::vector<std::string> names;
    bool tokenInvalid = false;
    bool usable = false;
    NetOutcome failure;
    if (!cancelled && !c.cancel) {
        const std::string reply = client.body.value_or(std::string());
        c.observer.OnLog(L"Response:" + Utf8ToWide(reply));
        // The reply's body alone decides; its status is not looked at.
        usable = ParseUploadReply(reply, names, tokenInvalid);
        // Not a reply that said no: what the request came to says why.
        if (!usable && !IsJsonText(reply)) {
            failure = OutcomeOf(client);
            if (!failure.Failed()) failure = UnusableReply(client.statusCode, "not JSON");
            c.observer.OnLog(Utf8ToWide("upload failed: " + NetOutcomeForLog(failure)));
        }
    }
    if (usable) CrashPoint("reply-before-the-journal");
    std::vector<int64_t> confirmed;
    for (const std::string& name : names) {
        // Only files that went into this upload count; a name from the
        // service never names a path.
        const auto file = std::find_if(files.begin(), files.end(),
                                       [&](const UploadEntry& f) { return f.name == name; });
        const auto row = file == files.end()
                             ? rows.end()
                             : std::find_if(rows.begin(), rows.end(), [&](const JournalFile& r) {
                                   return c.dataFolder + device + "/" + r.name == file->path;
                               });
        if (row == rows.end()) {
            c.observer.OnLog(Utf8ToWide("kept (not uploaded)  " + name));
            continue;
        }
        if (std::find(confirmed.begin(), confirmed.end(), row->id) == confirmed.end())
            confirmed.push_back(row->id);
    }
    {
        // Taken in even after a cancel: what the service confirmed is never
        // sent again.
        FileLock lock;
        const bool locked = Lock(c, lock, true);
        const std::string why = usable ? "the service did not take it" : "no usable reply";
        if (!locked || !c.journal.EndBatch(batch, confirmed, why)) {
            // The batch stays recorded: the next run sends it again once.
            if (locked) c.journalProblem = "cannot write the journal: " + c.journal.Db().Error();
            if (c.cancel || cancelled) return BatchOutcome::Cancelled;
            return locked ? BatchOutcome::JournalFailed : BatchOutcome::Busy;
        }
    }
    if (c.cancel || cancelled) return BatchOutcome::Cancelled;
    if (!usable) {
        if (tokenInvalid) c.observer.OnTokenInvalid();
        c.serviceFailure = failure;
        if (failure.Failed()) c.observer.OnServiceFailed(failure);
        return BatchOutcome::Failed;
    }
    c.filesSent += static_cast<int>(confirmed.size());
    return confirmed.empty() ? BatchOutcome::NothingConfirmed : BatchOutcome::Confirmed;
}

} // namespace korvi
