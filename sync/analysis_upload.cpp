#include "sync/analysis_upload.h"

#include "cloud/http_client.h"
#include "cloud/http_tasks.h"
#include "cloud/multipart_form.h"
#include "cloud/server_api.h"
#include "cloud/upload_package.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/text.h"
#include "sync/data_archive.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvi {

namespace fs = std::filesystem;

namespace {

// A name from the service may only name a data file of the archive, inside
// the device folder: never a path.
bool IsArchivedName(const std::string& name, const std::vector<std::string>& archived) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    return std::find(archived.begin(), archived.end(), name) != archived.end();
}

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

} // namespace

UploadOutcome RunAnalysisUpload(const AnalysisUploadRequest& request,
                                const std::atomic<bool>& cancel, Event* abort,
                                SyncObserver& observer) {
    if (cancel) return UploadOutcome::Cancelled;
    const std::string dataFolder = request.dataFolder.empty() ? DataPath() : request.dataFolder;
    UploadPackage package = BuildUploadZip(10, dataFolder);
    if (package.folderName.empty()) {
        observer.OnStatus({SyncStage::NoDataToAnalyse});
        observer.OnLog(SyncStatusText({SyncStage::NoDataToAnalyse}));
        return UploadOutcome::NoData;
    }
    observer.OnStatus({SyncStage::Analysing});
    const std::string deviceFolder = dataFolder + package.folderName + "/";
    const MultipartForm form = FormFor(package.archivePath);

    HttpClient client;
    client.OpenSession(SignalCompletion);
    client.SetConnectTimeout(kConnectTimeoutMs);
    client.maxBodyBytes = kMaxReplyBytes; // a larger reply is no list of names
    client.onSendProgress = [&observer](long long sent, long long total) {
        observer.OnUploadProgress(sent, total);
    };
    const std::string url = UploadUrl(request.serverBaseUrl, request.session, package.folderName);
    observer.OnLog(Utf8ToWide(FormatString("PostRequest url:%s---data size:%d",
                                           UrlForLog(url).c_str(), static_cast<int>(form.Size()))));
    if (client.SendPost(Utf8ToWide(url), kUploadHeader, form.Data().data(), form.Size()) &&
        WaitForRequest(client, request.timeoutMs, abort) == 1)
        return UploadOutcome::Cancelled; // the sync was cancelled meanwhile
    if (cancel) return UploadOutcome::Cancelled;

    // The reply's body alone decides; its status is not looked at.
    const std::string reply = client.body.value_or(std::string());
    observer.OnLog(L"Response:" + Utf8ToWide(reply));
    std::vector<std::string> names;
    bool tokenInvalid = false;
    if (!ParseUploadReply(reply, names, tokenInvalid)) {
        observer.OnStatus({SyncStage::AnalysisFailed});
        observer.OnLog(SyncStatusText({SyncStage::AnalysisFailed}));
        if (tokenInvalid) observer.OnTokenInvalid();
        if (client.state == kHttpError && !client.statusCode)
            observer.OnServiceUnreachable(client.message);
        return UploadOutcome::Failed;
    }
    observer.OnStatus({SyncStage::Analysed});
    observer.OnLog(SyncStatusText({SyncStage::Analysed}));
    // Only files that went into the upload are deleted; files beyond the
    // first ten stay for the next upload. With the local archive on, a file
    // is deleted only once its copy is in the archive: a copy that fails
    // keeps the file for the next sync.
    const bool keep = ReadKeepArchive(dataFolder);
    const std::time_t now = std::time(nullptr);
    for (const std::string& name : names) {
        if (!IsArchivedName(name, package.fileNames)) {
            observer.OnLog(Utf8ToWide("kept (not uploaded)  " + name));
            continue;
        }
        const std::string path = deviceFolder + name;
        if (keep) {
            const ArchiveCopy copy = ArchiveDataFile(dataFolder, package.folderName, path, now);
            if (!copy.ok) {
                observer.OnLog(Utf8ToWide("kept (not archived: " + copy.reason + ")  " + path));
                continue;
            }
            observer.OnLog(Utf8ToWide("archived  " + copy.path));
        }
        std::error_code ec;
        fs::remove(path, ec);
        observer.OnLog(Utf8ToWide("clean  " + path));
    }
    return UploadOutcome::Analysed;
}

} // namespace korvi
