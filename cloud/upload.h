// The analysis upload: up to ten of the ring's data files of one device
// folder are zipped, posted to "/upload2" as multipart form data, and the
// files the service confirms are deleted.
#pragma once

#include "shell/message_target.h"
#include "shell/settings.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvi {

class AsyncWinHttp;

struct DataFileEntry {
    std::string fullPath;
    std::string fileName; // "12.dat"
    std::time_t lastWrite = 0;
    int32_t number = 0; // the name up to its first "."
};
using CollectedFiles = std::map<std::string, std::vector<DataFileEntry>>;

// The ".dat" files in the folders below folder, by the name of the folder
// that holds them; files directly in folder and names starting with "." are
// passed over.
void CollectDataFiles(const std::string& folder, CollectedFiles& files);

struct UploadPackage {
    std::string archivePath;            // folder + "upload.zip"
    std::string folderName;             // empty when no data file was found
    std::vector<std::string> fileNames; // the files in the archive, in order
};
// Zips the first maxFiles files (by number) of the first device folder.
UploadPackage BuildUploadZip(int maxFiles, const std::string& dataFolder);

// One multipart/form-data body with the boundary "Dx0Yoki1wYL".
class CPostForm {
public:
    virtual ~CPostForm() = default;
    void AddFile(const std::wstring& fileName, const void* data, size_t length);
    void Finish();
    size_t Size() const { return data_.size(); }
    const std::string& Data() const { return data_; }

private:
    std::string data_;
};

inline constexpr const wchar_t* kUploadHeader =
    L"Content-Type: multipart/form-data; boundary=Dx0Yoki1wYL\r\n";

// Removes a folder and everything in it; links are removed, not followed.
bool DeleteFolderTree(const std::string& path);

// The texts the upload reports, as static wide texts (WM_SYNC_STATUS_TEXT and
// WM_LOG_TEXT carry a pointer to one of these).
inline constexpr const wchar_t* kTextNoDataToAnalyse = L"没有数据可分析 ...";
inline constexpr const wchar_t* kTextAnalysing = L"数据分析中 ...";
inline constexpr const wchar_t* kTextAnalysisOk = L"数据分析成功 ...";
inline constexpr const wchar_t* kTextAnalysisFailed = L"数据分析失败 ...";

struct AnalysisUpload {
    LoginSession session;
    std::string serverBaseUrl;
    MessageTarget* target = nullptr;
    const std::atomic<bool>* cancel = nullptr; // the sync's cancel flag
    std::string dataFolder;                    // DataPath() when empty
    AsyncWinHttp* client = nullptr;            // MainHttpClient() when null
    long timeoutMs = 180000;
    // Asks for the home summary after a successful analysis (logged in only).
    std::function<void()> requestHome;
};

enum class UploadOutcome { Analysed, NoData, Failed, Cancelled };

// Runs on the worker thread; reports only by posting messages to target.
UploadOutcome RunAnalysisUpload(const AnalysisUpload& upload);

} // namespace korvi
