// Analysis upload of ten 100 KiB data files to the stand-in service on the
// loopback: wall time of the whole upload against zipping the same files with
// libzip alone plus one plain POST of the result (target <= 1.2).
#include "sync/analysis_upload.h"
#include "tools/common/process.h"

#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <zip.h>

using namespace korvi;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Each run's files are new bytes, as a ring's are: the same bytes again
// would be files already sent.
void MakeFiles(const fs::path& folder, unsigned seed) {
    fs::create_directories(folder);
    std::mt19937 random(seed);
    for (int n = 1; n <= 10; ++n) {
        std::string data(100 * 1024, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i % 64 < 16 ? random() & 0xFF : i & 0x0F); // half noise
        std::ofstream(folder / (std::to_string(n) + ".dat"), std::ios::binary) << data;
    }
}

// The baseline: libzip over the same files, one POST of the archive.
double ZipAndPost(const fs::path& folder, const std::string& url) {
    auto start = Clock::now();
    // The archive goes beside the folder, and ZIP_TRUNCATE drops the one left by the run before.
    const std::string archivePath = (folder.parent_path() / "baseline.zip").string();
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (int n = 1; n <= 10; ++n) {
        std::string name = std::to_string(n) + ".dat";
        // Offset 0 and length -1 take the whole file; libzip reads it only at zip_close, so the
        // files must stay in place until then.
        zip_source_t* source = zip_source_file(archive, (folder / name).c_str(), 0, -1);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    // The compressing and writing happen here, so the archive can be read back only after this
    // call.
    zip_close(archive);
    std::ifstream in(archivePath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl keeps this pointer without copying, so bytes must outlive the transfer. The size is
    // given because a zip holds zero bytes, where a string length would stop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bytes.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    // Claiming every byte as handled discards the reply; without a callback libcurl would print it
    // to stdout, among the results.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / "korvi-upload-bench";
    fs::remove_all(root);
    ChildProcess sim({CLOUDSIM_PATH});
    const std::string base = sim.FirstLine();

    double ours = 0, baseline = 0;
    const int runs = 5;
    for (int run = 0; run < runs; ++run) {
        MakeFiles(root / "data" / "A1B2C3D4E5F6", 7 + run);
        AnalysisUploadRequest upload;
        upload.serverBaseUrl = base;
        upload.session = {L"bench", "korvi-test-token", "mobile", "10086", ""};
        upload.dataFolder = (root / "data").string() + "/";
        SyncObserver quiet;
        const std::atomic<bool> notCancelled{false};
        auto start = Clock::now();
        UploadOutcome outcome = RunAnalysisUpload(upload, notCancelled, nullptr, quiet);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        if (outcome != UploadOutcome::Analysed) {
            std::fprintf(stderr, "upload failed\n");
            return 1;
        }
        MakeFiles(root / "baseline", 7 + run);
        baseline += ZipAndPost(root / "baseline", base + "/test/echo");
    }
    fs::remove_all(root);
    std::printf("upload: ten 100 KiB files, analysis upload %.1f ms, zip + plain POST %.1f ms, "
                "ratio %.2f (target <= 1.2)\n",
                ours / runs * 1000, baseline / runs * 1000, ours / baseline);
    return 0;
}
