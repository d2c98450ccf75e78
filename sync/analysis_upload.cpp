#include "sync/analysis_upload.h"

#include "cloud/http_client.h"
#include "cloud/http_tasks.h"
#include "cloud/multipart_form.h"
#include "cloud/server_api.h"
#include "cloud/upload_package.h"
#include "platform/atomic_file.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/text.h"
#include "sync/confirmed_files.h"
#include "sync/data_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

namespace korvi {

namespace {

// A ring that keeps coming back with files, or a service that confirms
// some of each upload, ends at the latest here.
constexpr int kMostUploads = 100;

MultipartForm FormFor(const std::string& archivePath) {
    MultipartForm form;
    std::ifstream in(archivePath, std::ios::binary);
    std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring name =
        Utf8ToWide(FormatString("YoKiZ_%ld.zip", static_cast<long>(std::time(nullptr))));
    form.AddFile(name, archive.data(), archive.size());
    form.Finish();
    return form;
}

// The files still to send, by device folder: those the service has not
// confirmed yet, but for those this run had to leave out.
CollectedFiles PendingFiles(const std::string& dataFolder, const ConfirmedFiles& confirmed,
                            const std::set<std::string>& leftOut) {
    CollectedFiles all;
    CollectDataFiles(dataFolder, all);
    CollectedFiles pending;
    for (auto& [device, entries] : all)
        for (const DataFileEntry& entry : entries)
            if (!confirmed.Contains(device, entry) && !leftOut.count(entry.fullPath))
                pending[device].push_back(entry);
    return pending;
}

// Archives (when the archive is kept) and deletes one confirmed file; it
// leaves the list once it is gone. False, with why, when it stays.
bool PutAway(const std::string& dataFolder, const ConfirmedFile& file, bool keep,
             ConfirmedFiles& confirmed, SyncObserver& observer, std::string& why) {
    const std::string path = dataFolder + file.device + "/" + file.name;
    if (::access(path.c_str(), F_OK) != 0) {
        confirmed.Remove(file); // put away already
        return true;
    }
    if (keep) {
        // The day the file came home from the ring, not the day of the copy.
        const std::time_t pulled = static_cast<std::time_t>(file.lastWriteNs / 1000000000);
        const ArchiveCopy copy = ArchiveDataFile(dataFolder, file.device, path, pulled);
        if (!copy.ok) {
            why = copy.reason;
            observer.OnLog(Utf8ToWide("kept (not archived: " + copy.reason + ")  " + path));
            return false;
        }
        observer.OnLog(Utf8ToWide("archived  " + copy.path));
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        why = "cannot delete " + path + ": " + std::strerror(errno);
        observer.OnLog(Utf8ToWide("kept (" + why + ")  " + path));
        return false;
    }
    observer.OnLog(Utf8ToWide("clean  " + path));
    confirmed.Remove(file);
    return true;
}

// Puts away every file of the list; the first reason one stayed.
std::string PutAwayAll(const std::string& dataFolder, bool keep, ConfirmedFiles& confirmed,
                       SyncObserver& observer) {
    std::string problem;
    const std::vector<ConfirmedFile> files = confirmed.Files();
    std::set<std::string> devices;
    for (const ConfirmedFile& file : files) {
        std::string why;
        if (!PutAway(dataFolder, file, keep, confirmed, observer, why) && problem.empty())
            problem = why;
        devices.insert(file.device);
    }
    // The deletes are kept before the list forgets the files.
    for (const std::string& device : devices)
        SyncFolder(dataFolder + device);
    std::string why;
    if (!confirmed.Save(&why) && problem.empty()) problem = why;
    return problem;
}

// AllLeftOut: no file of the batch could be read; ArchiveFailed: the
// archive could not be written. Nothing was sent then.
enum class Sent { Confirmed, NothingConfirmed, Failed, Cancelled, AllLeftOut, ArchiveFailed };

// What this run could not send: the files it left out (never tried again
// in this run), and the first reason with the path it is about.
struct NotSent {
    std::set<std::string> leftOut;
    std::string problem, path;
    void Note(const std::string& why, const std::string& about) {
        if (!problem.empty()) return;
        problem = why;
        path = about;
    }
};

// One upload of up to ten files of one device folder; what the service
// confirmed goes on the list (saved before anything is deleted).
Sent SendBatch(const AnalysisUploadRequest& request, const std::string& dataFolder,
               const std::string& device, const std::vector<DataFileEntry>& entries,
               ConfirmedFiles& confirmed, const std::atomic<bool>& cancel, Event* abort,
               SyncObserver& observer, std::string& listProblem, int& filesSent, NotSent& notSent) {
    const std::string archivePath = dataFolder + "upload.zip";
    const std::vector<UploadEntry> chosen = ChooseUploadFiles(entries, kFilesPerUpload);
    ZipProblems zipped;
    const std::vector<UploadEntry> files = ZipDataFiles(chosen, archivePath, &zipped);
    for (const ZipProblems::LeftOut& file : zipped.leftOut) {
        observer.OnLog(Utf8ToWide("not sent (" + file.why + ")"));
        notSent.Note(file.why, file.path);
        notSent.leftOut.insert(file.path);
    }
    // Never an empty archive, nor one an earlier upload left behind.
    if (!zipped.archive.empty()) {
        observer.OnLog(Utf8ToWide("not sent (" + zipped.archive + ")"));
        notSent.Note(zipped.archive, archivePath);
        return Sent::ArchiveFailed;
    }
    if (files.empty()) return Sent::AllLeftOut;
    const MultipartForm form = FormFor(archivePath);

    HttpClient client;
    client.OpenSession(SignalCompletion);
    client.SetConnectTimeout(kConnectTimeoutMs);
    client.maxBodyBytes = kMaxReplyBytes; // a larger reply is no list of names
    client.onSendProgress = [&observer](long long sent, long long total) {
        observer.OnUploadProgress(sent, total);
    };
    const std::string url = UploadUrl(request.serverBaseUrl, request.session, device);
    observer.OnLog(Utf8ToWide(FormatString("PostRequest url:%s---data size:%d",
                                           UrlForLog(url).c_str(), static_cast<int>(form.Size()))));
    if (client.SendPost(Utf8ToWide(url), kUploadHeader, form.Data().data(), form.Size()) &&
        WaitForRequest(client, request.timeoutMs, abort) == 1)
        return Sent::Cancelled; // the sync was cancelled meanwhile
    if (cancel) return Sent::Cancelled;

    // The reply's body alone decides; its status is not looked at.
    const std::string reply = client.body.value_or(std::string());
    observer.OnLog(L"Response:" + Utf8ToWide(reply));
    std::vector<std::string> names;
    bool tokenInvalid = false;
    if (!ParseUploadReply(reply, names, tokenInvalid)) {
        if (tokenInvalid) observer.OnTokenInvalid();
        if (client.state == kHttpError && !client.statusCode)
            observer.OnServiceUnreachable(client.message);
        return Sent::Failed;
    }
    // Only files that went into this upload count; a name from the service
    // never names a path.
    bool any = false;
    for (const std::string& name : names) {
        const auto file = std::find_if(files.begin(), files.end(),
                                       [&](const UploadEntry& f) { return f.name == name; });
        const auto entry =
            file == files.end()
                ? entries.end()
                : std::find_if(entries.begin(), entries.end(),
                               [&](const DataFileEntry& e) { return e.fullPath == file->path; });
        if (entry == entries.end()) {
            observer.OnLog(Utf8ToWide("kept (not uploaded)  " + name));
            continue;
        }
        confirmed.Add(ConfirmedEntry(device, *entry));
        any = true;
        ++filesSent;
    }
    // On the list first: a crash before the deletes never sends them again.
    if (any && !confirmed.Save(&listProblem))
        observer.OnLog(Utf8ToWide("confirmed files not listed: " + listProblem));
    return any ? Sent::Confirmed : Sent::NothingConfirmed;
}

} // namespace

AnalysisUploadResult UploadForAnalysis(const AnalysisUploadRequest& request,
                                       const std::atomic<bool>& cancel, Event* abort,
                                       SyncObserver& observer) {
    AnalysisUploadResult result;
    if (cancel) {
        result.outcome = UploadOutcome::Cancelled;
        return result;
    }
    const std::string dataFolder = request.dataFolder.empty() ? DataPath() : request.dataFolder;
    const bool keep = ReadKeepArchive(dataFolder);
    ConfirmedFiles confirmed(dataFolder);
    confirmed.Load();
    // Files an earlier upload left on disk: never sent again, put away now.
    std::string problem = PutAwayAll(dataFolder, keep, confirmed, observer);

    bool analysing = false, sentAny = false;
    NotSent notSent;
    for (int upload = 0; upload < kMostUploads; ++upload) {
        if (cancel) {
            result.outcome = UploadOutcome::Cancelled;
            return result;
        }
        const CollectedFiles pending = PendingFiles(dataFolder, confirmed, notSent.leftOut);
        if (pending.empty()) break;
        if (!analysing) observer.OnStatus({SyncStage::Analysing});
        analysing = true;
        const auto& [device, entries] = *pending.begin();
        std::string listProblem;
        const Sent sent = SendBatch(request, dataFolder, device, entries, confirmed, cancel, abort,
                                    observer, listProblem, result.filesSent, notSent);
        if (sent == Sent::Cancelled) {
            result.outcome = UploadOutcome::Cancelled;
            return result;
        }
        // The files that could be read go on; an archive that cannot be
        // written stops the run.
        if (sent == Sent::ArchiveFailed) break;
        if (sent == Sent::AllLeftOut) continue;
        sentAny = true;
        if (sent == Sent::Failed) {
            observer.OnStatus({SyncStage::AnalysisFailed});
            observer.OnLog(SyncStatusText({SyncStage::AnalysisFailed}));
            result.outcome = UploadOutcome::Failed;
            return result;
        }
        if (problem.empty()) problem = listProblem;
        const std::string why = PutAwayAll(dataFolder, keep, confirmed, observer);
        if (problem.empty()) problem = why;
        // The service took none of them: they are not sent again and again.
        if (sent == Sent::NothingConfirmed) break;
    }
    if (!analysing && problem.empty()) {
        if (request.sayNoData) {
            observer.OnStatus({SyncStage::NoDataToAnalyse});
            observer.OnLog(SyncStatusText({SyncStage::NoDataToAnalyse}));
        }
        result.outcome = UploadOutcome::NoData;
        return result;
    }
    if (sentAny) {
        observer.OnStatus({SyncStage::Analysed});
        observer.OnLog(SyncStatusText({SyncStage::Analysed}));
    }
    if (!notSent.problem.empty()) {
        // What stays unsent is said, whatever else went: never "success".
        // The files stay where they are for the next run.
        SyncStatus status{SyncStage::DataNotSent};
        status.detail = notSent.problem;
        observer.OnStatus(status);
        observer.OnLog(SyncStatusText(status));
        if (!problem.empty()) observer.OnLog(Utf8ToWide("also not put away: " + problem));
        result.outcome = UploadOutcome::NotSent;
        result.notSentProblem = notSent.problem;
        result.notSentPath = notSent.path;
        return result;
    }
    if (!problem.empty()) {
        // Taken by the service, but not put away here: never "success".
        SyncStatus notPutAway{SyncStage::NotPutAway};
        notPutAway.detail = problem;
        observer.OnStatus(notPutAway);
        observer.OnLog(SyncStatusText(notPutAway));
        result.outcome = UploadOutcome::PutAwayFailed;
        result.putAwayProblem = problem;
        return result;
    }
    result.outcome = UploadOutcome::Analysed;
    return result;
}

UploadOutcome RunAnalysisUpload(const AnalysisUploadRequest& request,
                                const std::atomic<bool>& cancel, Event* abort,
                                SyncObserver& observer) {
    return UploadForAnalysis(request, cancel, abort, observer).outcome;
}

} // namespace korvi
