// A whole sync by korvi-cli, end to end: the ring's clock and alarms set, a
// 200 KiB data file (then a ring holding 20 files of 20 KiB) downloaded at
// the real line's pace (ring simulator), the files zipped and uploaded ten
// at a time to the stand-in service for analysis, the home summary fetched. Its time against the
// sum of
//  - the wire time: the bytes that crossed the line both ways, as the ring
//    simulator counted them, at 11,520 bytes/s, and
//  - the service's answer time: the same upload (the files the service kept,
//    zipped with libzip alone) and the home summary asked with plain libcurl.
// Also korvi-cli's CPU time as a share of the sync.
// usage: sync_bench [DATA_BYTES] (default 204800)
#include "bench/bench_util.h"
#include "cloud/multipart_form.h"
#include "cloud/server_api.h"
#include "tools/common/process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zip.h>

using namespace korvi;
using bench::Clock;
using bench::Seconds;
namespace fs = std::filesystem;

namespace {

const LoginSession kSession{L"bench", "korvi-test-token", "mobile", "10086", ""};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One request with plain libcurl; true when it was answered.
bool Ask(const std::string& url, const std::string* body) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (body) {
        headers =
            curl_slist_append(headers, "Content-Type: multipart/form-data; boundary=Dx0Yoki1wYL");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    const bool answered = curl_easy_perform(curl) == CURLE_OK;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answered;
}

// The service's share: the kept files zipped ten to an archive (as the
// uploads go), uploaded and the home summary asked, each in the plainest
// way; seconds, or -1.
double ServiceTime(const std::string& base, const fs::path& kept, const fs::path& work) {
    const auto start = Clock::now();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kept))
        files.push_back(entry.path());
    for (size_t first = 0; first < files.size(); first += 10) {
        const std::string archivePath = (work / "baseline.zip").string();
        int error = 0;
        zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive) return -1;
        for (size_t i = first; i < std::min(files.size(), first + 10); ++i) {
            const std::string name = files[i].filename().string();
            zip_source_t* source = zip_source_file(archive, files[i].c_str(), 0, -1);
            const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
            if (index < 0) {
                zip_source_free(source);
                zip_discard(archive);
                return -1;
            }
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        }
        if (zip_close(archive) != 0) {
            zip_discard(archive);
            return -1;
        }
        const std::string zipped = ReadAll(archivePath);
        MultipartForm form;
        form.AddFile(L"baseline.zip", zipped.data(), zipped.size());
        form.Finish();
        if (!Ask(UploadUrl(base, kSession, "A1B2C3D4E5F6"), &form.Data())) return -1;
    }
    if (!Ask(HomeUrl(base, kSession), nullptr)) return -1;
    return Seconds(Clock::now() - start);
}

// One whole korvi-cli sync of a ring holding files (number:size each),
// against its wire and service time; false when it failed.
bool Measure(const std::string& what, const std::vector<std::string>& files) {
    const fs::path work = fs::temp_directory_path() / "korvi-sync-bench";
    fs::remove_all(work);
    fs::create_directories(work / "data" / "korvi");
    fs::create_directories(work / "kept");
    ChildProcess service({CLOUDSIM_PATH, "--upload-dir", (work / "kept").string()});
    bench::MeasuredRun sync;
    size_t dataBytes = 0;
    {
        std::vector<std::string> args{RINGSIM_PATH, "--pace", "--whole", "--wire-log",
                                      (work / "wire").string()};
        for (const std::string& file : files) {
            args.insert(args.end(), {"--file", file});
            dataBytes += std::strtoul(file.substr(file.find(':') + 1).c_str(), nullptr, 0);
        }
        ChildProcess ring(args);
        if (service.FirstLine().empty() || ring.FirstLine().empty()) return false;
        std::ofstream(work / "data" / "korvi" / "setting.ini")
            << "[Setting]\nServer=" << service.FirstLine() << "\nDock=" << ring.FirstLine()
            << "\n[Clock]\nClock1=7.30.30.159\nClock2=21.5.30.224\n";
        std::ofstream(work / "data" / "korvi" / "session.ini")
            << "[Account]\nName=bench\nToken=korvi-test-token\nSocialType=mobile\n"
               "SocialId=10086\n";
        sync = bench::RunMeasured({KORVI_CLI_PATH, "sync"});
    } // the ring simulator ends here and writes what crossed the line
    if (sync.exitCode != 0) {
        std::fprintf(stderr, "korvi-cli sync failed: exit %d\n", sync.exitCode);
        return false;
    }
    std::ifstream wireLog(work / "wire");
    std::string word;
    unsigned long long in = 0, out = 0;
    wireLog >> word >> in >> word >> out;
    if (in == 0 || out < dataBytes) {
        std::fprintf(stderr, "the ring simulator counted no transfer\n");
        return false;
    }
    const size_t kept = static_cast<size_t>(
        std::distance(fs::directory_iterator(work / "kept"), fs::directory_iterator()));
    if (kept != files.size()) {
        std::fprintf(stderr, "the service got %zu of %zu files\n", kept, files.size());
        return false;
    }
    const double wire = static_cast<double>(in + out) / bench::kLineBytesPerSecond;
    const double answer = ServiceTime(service.FirstLine(), work / "kept", work);
    if (answer < 0) {
        std::fprintf(stderr, "the plain upload to the service failed\n");
        return false;
    }
    std::printf("sync (time, alarms, %s, upload, home): korvi-cli %.2f s; "
                "wire %.2f s (%llu bytes in, %llu out) + service %.3f s = %.2f s; "
                "ratio %.3f (goal <= 1.05)\n",
                what.c_str(), sync.wallSeconds, wire, in, out, answer, wire + answer,
                sync.wallSeconds / (wire + answer));
    bench::PrintCpuShare("korvi-cli sync", sync);
    fs::remove_all(work);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const size_t dataBytes = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 200u * 1024;
    const fs::path work = fs::temp_directory_path() / "korvi-sync-bench";
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    // The token in session.ini is used when no Secret Service answers.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);

    if (!Measure(std::to_string(dataBytes) + "-byte data file",
                 {"41:" + std::to_string(dataBytes)}))
        return 1;
    // A ring a few days away from the dock: one sync brings every file home.
    std::vector<std::string> twenty;
    for (int n = 1; n <= 20; ++n)
        twenty.push_back(std::to_string(n) + ":20480");
    return Measure("20 data files of 20 KiB", twenty) ? 0 : 1;
}
