/*
 * Packs one device folder's data files into a zip, posts it and clears away what the service
 * confirms. RunAnalysisUpload drives the steps in order: BuildUploadZip collects and packs,
 * CPostForm wraps the archive's bytes, the HTTP client sends them, and ParseUploadReply reads the
 * answer. The package's fileNames link the two ends: they record what went into the archive, and a
 * name in the reply leads to a deletion only if it is among them.
 */
#include "cloud/upload.h"

#include "cloud/async_http.h"
#include "cloud/server_api.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "shell/paths.h"
#include "shell/text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <zip.h>

namespace korvi {

namespace fs = std::filesystem;

namespace {

// Recurses with the name of the folder just entered, so that name becomes the map key. The empty
// folderName of the first call marks the top level, where files are skipped but folders are still
// entered.
void CollectIn(const fs::path& folder, const std::string& folderName, CollectedFiles& files) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        fs::file_status status = it->symlink_status(ec);
        // An unreadable entry is skipped without ending the scan: the increment that follows
        // overwrites ec, and only its own failure stops the loop.
        if (ec) continue;
        if (fs::is_directory(status)) { // links to folders are not followed
            CollectIn(it->path(), name, files);
            continue;
        }
        if (folderName.empty()) continue;
        // The last dot decides and case counts: "12.dat" passes, "12.dat.tmp" and "12.DAT" do not.
        size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.compare(dot, std::string::npos, ".dat") != 0) continue;
        DataFileEntry entry;
        entry.fullPath = it->path().string();
        entry.fileName = name;
        auto written = fs::last_write_time(it->path(), ec);
        entry.lastWrite =
            ec ? 0 : std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
        // atoi stops at the first non-digit, so "12.dat" gives 12; a name without leading digits
        // gives 0.
        entry.number = std::atoi(name.c_str());
        files[folderName].push_back(entry);
    }
}

// Only the pointer travels in the message, so text must outlive its handling; static texts do.
void PostText(MessageTarget* target, unsigned id, const wchar_t* text) {
    if (target) target->Post(id, reinterpret_cast<std::intptr_t>(text), 0);
}

// For texts built at run time: the message owns the string through its payload.
void PostString(MessageTarget* target, unsigned id, std::wstring text) {
    if (target) target->Post(id, 0, 0, std::make_unique<PayloadOf<std::wstring>>(std::move(text)));
}

// A name from the service may only name a data file of the archive, inside
// the device folder: never a path.
bool IsArchivedName(const std::string& name, const std::vector<std::string>& archived) {
    // Even a plain name must match an archived one exactly, so "12.dat" passes only if it was
    // packed in this run.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    return std::find(archived.begin(), archived.end(), name) != archived.end();
}

} // namespace

void CollectDataFiles(const std::string& folder, CollectedFiles& files) {
    CollectIn(fs::path(folder), "", files);
}

// dataFolder must end with "/", since the archive's name is appended directly. An empty folderName
// in the result tells the caller there was nothing to send.
UploadPackage BuildUploadZip(int maxFiles, const std::string& dataFolder) {
    UploadPackage package;
    package.archivePath = dataFolder + "upload.zip";
    std::error_code ec;
    fs::remove(package.archivePath, ec);

    CollectedFiles files;
    CollectDataFiles(dataFolder, files);
    if (files.empty()) return package;
    // The map is ordered by name as text, so a folder "10" comes before "9". Other folders wait
    // for a later call.
    auto& [folderName, entries] = *files.begin();
    package.folderName = folderName;
    // Sorts by value, so 2.dat precedes 10.dat; equal numbers keep the order in which they were
    // found.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const DataFileEntry& a, const DataFileEntry& b) { return a.number < b.number; });

    int error = 0;
    zip_t* archive = zip_open(package.archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return package;
    // A negative maxFiles is raised to 0 before the cast, which would otherwise turn it into a
    // huge count.
    size_t count = std::min(entries.size(), static_cast<size_t>(std::max(maxFiles, 0)));
    for (size_t i = 0; i < count; ++i) {
        zip_source_t* source = zip_source_file(archive, entries[i].fullPath.c_str(), 0, -1);
        if (!source) continue;
        zip_int64_t index = zip_file_add(archive, entries[i].fileName.c_str(), source,
                                         ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // libzip takes over the source only when the add succeeds; after a failure it must be
        // freed here.
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        package.fileNames.push_back(entries[i].fileName);
    }
    // libzip reads the data files and writes the archive here, not in the loop, so the files must
    // still exist. A failed close leaves the handle open, hence the discard.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        package.fileNames.clear();
    }
    return package;
}

// Appends one part; an empty file name adds nothing, while empty data still makes a part with an
// empty body. The delimiter is the boundary from kUploadHeader with "--" in front, so the two must
// change together.
void CPostForm::AddFile(const std::wstring& fileName, const void* data, size_t length) {
    if (fileName.empty()) return;
    data_ += "--Dx0Yoki1wYL\r\n";
    data_ += "Content-Disposition: form-data; name=\"filedata\"; filename=\"" +
             WideToUtf8(fileName) + "\"\r\n";
    data_ += "Content-Type: application/stream\r\n\r\n";
    if (data && length > 0) data_.append(static_cast<const char*>(data), length);
    data_ += "\r\n";
}

// The trailing "--" ends the whole body, so call this once, after the last AddFile.
void CPostForm::Finish() {
    data_ += "--Dx0Yoki1wYL--\r\n";
}

// A path that did not exist counts as success. Checking with symlink_status means a leftover
// dangling link still counts as present.
bool DeleteFolderTree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec && !fs::exists(fs::symlink_status(path, ec));
}

// The cancel flag is read once, before any work starts.
UploadOutcome RunAnalysisUpload(const AnalysisUpload& u) {
    if (u.cancel && *u.cancel) return UploadOutcome::Cancelled;
    const std::string dataFolder = u.dataFolder.empty() ? DataPath() : u.dataFolder;
    UploadPackage package = BuildUploadZip(10, dataFolder);
    if (package.folderName.empty()) {
        PostText(u.target, WM_SYNC_STATUS_TEXT, kTextNoDataToAnalyse);
        PostText(u.target, WM_LOG_TEXT, kTextNoDataToAnalyse);
        return UploadOutcome::NoData;
    }
    PostText(u.target, WM_SYNC_STATUS_TEXT, kTextAnalysing);
    const std::string deviceFolder = dataFolder + package.folderName + "/";

    CPostForm form;
    {
        // The block closes the file and frees this copy of the archive before the request starts;
        // the form holds its own.
        std::ifstream in(package.archivePath, std::ios::binary);
        std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::wstring name =
            Utf8ToWide(FormatString("YoKiZ_%ld.zip", static_cast<long>(std::time(nullptr))));
        form.AddFile(name, archive.data(), archive.size());
        form.Finish();
    }

    AsyncWinHttp& client = u.client ? *u.client : MainHttpClient();
    client.OpenSession(SignalCompletion);
    client.SetConnectTimeout(kConnectTimeoutMs);
    const std::string url = UploadUrl(u.serverBaseUrl, u.session, package.folderName);
    PostString(u.target, WM_LOG_STRING,
               Utf8ToWide(FormatString("PostRequest url:%s---data size:%d", UrlForLog(url).c_str(),
                                       static_cast<int>(form.Size()))));
    bool tokenInvalid = false;
    bool ok = false;
    std::vector<std::string> names;
    if (client.SendPost(Utf8ToWide(url), kUploadHeader, form.Data().data(), form.Size()))
        WaitForRequest(client, u.timeoutMs);
    // The reply's body alone decides; its status is not looked at.
    const std::string reply = client.body.value_or(std::string());
    PostString(u.target, WM_LOG_STRING, L"Response:" + Utf8ToWide(reply));
    // When no body arrived, reply is empty, which is not JSON, so the run ends as Failed and no
    // data file is deleted.
    ok = ParseUploadReply(reply, names, tokenInvalid);

    if (!ok) {
        PostText(u.target, WM_SYNC_STATUS_TEXT, kTextAnalysisFailed);
        PostText(u.target, WM_LOG_TEXT, kTextAnalysisFailed);
        if (tokenInvalid && u.target) u.target->Post(WM_TOKEN_INVALID, 0, 0);
        return UploadOutcome::Failed;
    }
    PostText(u.target, WM_SYNC_STATUS_TEXT, kTextAnalysisOk);
    PostText(u.target, WM_LOG_TEXT, kTextAnalysisOk);
    // Only files that went into the archive are deleted; files beyond the
    // first ten stay for the next upload.
    for (const std::string& name : names) {
        if (!IsArchivedName(name, package.fileNames)) {
            PostString(u.target, WM_LOG_STRING, Utf8ToWide("kept (not uploaded)  " + name));
            continue;
        }
        const std::string path = deviceFolder + name;
        std::error_code ec;
        fs::remove(path, ec);
        PostString(u.target, WM_LOG_STRING, Utf8ToWide("clean  " + path));
    }
    if (u.session.IsLoggedIn() && u.requestHome) u.requestHome();
    return UploadOutcome::Analysed;
}

} // namespace korvi
