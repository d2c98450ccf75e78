/*
 * Checks the tasks that download replies and firmware into files and parse what was stored. A test
 * queues work on a TaskQueue, the task reports to a RecordingDownloadObserver, and TakeUntil
 * collects the reports up to the kind that ends the task; DownloadToFile does a download directly
 * and returns its result. The rule behind most cases is that a file is replaced only by a whole
 * reply of an accepted type within its size limit, and otherwise keeps its old content. Firmware
 * tasks also take an abort event, which silences them once it is set.
 */
#include "cloud/http_tasks.h"
#include "cloudsim_fixture.h"
#include "recording_download_observer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace korvi;
namespace fs = std::filesystem;

class HttpTasksTest : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test queues work on a
    // queue that did not start.
    void SetUp() override { ASSERT_TRUE(queue_.Start()); }
    // TearDown runs before the members are destroyed, so the queue is stopped while the folder and
    // the service its tasks use still exist.
    void TearDown() override { queue_.Stop(); }
    std::string Url(const std::string& path) const { return sim_.Url() + path; }
    // Type and body go into the query as they are, so the caller has to percent-encode characters
    // that mean something there: a charset parameter is passed as "%3Bcharset%3DUTF-8".
    std::string Status(int code, const std::string& type, const std::string& body = "{}") const {
        return Url("/test/status?code=" + std::to_string(code) + "&type=" + type + "&body=" + body);
    }
    // A reply that announces its length, then drops the connection halfway.
    std::string Cut(const std::string& type, const std::string& body) const {
        return Url("/test/cut?type=" + type + "&body=" + body);
    }
    // Waits until every task queued so far has run.
    void Drain() {
        // The marker is a parse of a file that does not exist, queued behind everything else. Its
        // ReadFailed report shows that the tasks before it are done, provided the queue runs them
        // in order. It has its own observer so that the reports under test are not disturbed.
        auto marker = std::make_shared<RecordingDownloadObserver>();
        QueueFileParse(queue_, TASK_HOME, marker, dir_ / "missing");
        ASSERT_EQ(marker->TakeUntil(DownloadReport::ReadFailed).size(), 1u);
    }

    CloudSim sim_;
    TempDir dir_;
    TaskQueue queue_;
    std::shared_ptr<RecordingDownloadObserver> observer_ =
        std::make_shared<RecordingDownloadObserver>();
};

TEST_F(HttpTasksTest, ContentKinds) {
    struct Case {
        int kind;
        const wchar_t* type;
        bool accepted;
    };
    // JSON is matched loosely: a parameter after the type, "x-json" and even a missing type pass,
    // though the case of the letters counts. Image types must match one of the known names
    // exactly, so "image/jpg" and a trailing parameter are refused. An unknown kind such as 7
    // accepts nothing.
    const Case cases[] = {
        {CONTENT_JSON, L"application/json", true},
        {CONTENT_JSON, L"application/json;charset=UTF-8", true},
        {CONTENT_JSON, L"application/x-json", true},
        {CONTENT_JSON, L"", true},
        {CONTENT_JSON, L"text/html", false},
        {CONTENT_JSON, L"Application/JSON", false},
        {CONTENT_IMAGE, L"image/jpeg", true},
        {CONTENT_IMAGE, L"image/png", true},
        {CONTENT_IMAGE, L"image/webp", true},
        {CONTENT_IMAGE, L"image/gif", true},
        {CONTENT_IMAGE, L"image/jpg", false},
        {CONTENT_IMAGE, L"image/png; x=1", false},
        {7, L"application/json", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentTypeAccepted(c.kind, c.type), c.accepted)
            << c.kind << " " << testing::PrintToString(std::wstring(c.type));
}

TEST_F(HttpTasksTest, DownloadResults) {
    struct Case {
        const char* name;
        std::string url;
        int kind;
        int result;
        std::string stored; // "" when the old file must stay
    };
    // The service decodes the query, so "%7B%22a%22%3A1%7D" comes back as {"a":1}. The result
    // tells a refused type, where the reply itself was good, from a request that failed.
    const Case cases[] = {
        {"json with a charset",
         Status(200, "application/json%3Bcharset%3DUTF-8", "%7B%22a%22%3A1%7D"), CONTENT_JSON,
         kDownloadStored, R"({"a":1})"},
        {"html refused", Status(200, "text/html"), CONTENT_JSON, kDownloadTypeRefused, ""},
        {"404", Status(404, "application/json"), CONTENT_JSON, kDownloadHttpFailed, ""},
        {"head image", Url("/head.png"), CONTENT_IMAGE, kDownloadStored, "\x89PNG"},
        {"image/jpg is no image type", Status(200, "image/jpg"), CONTENT_IMAGE,
         kDownloadTypeRefused, ""},
        {"unreachable", "http://127.0.0.1:1/getJsonAppHome", CONTENT_JSON, kDownloadHttpFailed, ""},
        // "200 OK", then the connection drops: never stored as if whole.
        {"json cut short", Cut("application/json", "%7B%22success%22%3A%22true%22%7D"),
         CONTENT_JSON, kDownloadHttpFailed, ""},
        {"image cut short", Cut("image/png", "0123456789abcdef"), CONTENT_IMAGE,
         kDownloadHttpFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "home.dat";
        // Each case starts from the old content again, so a file that was wrongly replaced cannot
        // hide behind the case before it. The temporary stream closes at the end of the statement,
        // so the text is written before the download is queued.
        std::ofstream(path) << "old";
        QueueHttpDownload(queue_, TASK_HOME, c.kind, observer_, c.url, path);
        // Downloaded closes a task whether it went well or not; its value holds the result. That
        // makes it the report to wait for in both cases.
        auto reports = observer_->TakeUntil(DownloadReport::Downloaded);
        // A failed one says why first.
        ASSERT_EQ(reports.size(), c.result == kDownloadStored ? 1u : 2u);
        // On success the single report is both front and back. On a failure the front is Failed
        // and the back is Downloaded with the result.
        EXPECT_EQ(reports.front().kind, c.result == kDownloadStored ? DownloadReport::Downloaded
                                                                    : DownloadReport::Failed);
        EXPECT_EQ(reports.back().taskId, TASK_HOME);
        EXPECT_EQ(reports.back().value, c.result);
        std::string content = ReadFile(path);
        // Only the start of the file is compared, as long as the expected text: for the image, the
        // four bytes of its signature are enough.
        if (c.stored.empty())
            EXPECT_EQ(content, "old");
        else
            EXPECT_EQ(content.substr(0, c.stored.size()), c.stored);
    }
}

TEST_F(HttpTasksTest, EveryReplyOfACuttingServiceLeavesTheOldFilesWhole) {
    // This second service cuts its replies short, while sim_ goes on answering normally.
    CloudSim cutting({"--cut-replies"});
    const LoginSession session{L"tester", kTestToken, "mobile", "10086", ""};
    struct Case {
        const char* file;
        std::string url;
        int kind;
    };
    const Case cases[] = {
        {"home.dat", HomeUrl(cutting.Url(), session), CONTENT_JSON},
        {"user.dat", UserProfileUrl(cutting.Url(), session), CONTENT_JSON},
        {"head.png", cutting.Url() + "/head.png", CONTENT_IMAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir_ / c.file;
        std::ofstream(path) << "good old content";
        // This call runs on the test's own thread and returns the result, with neither queue nor
        // observer involved.
        EXPECT_EQ(DownloadToFile(c.url, path, c.kind), kDownloadHttpFailed);
        EXPECT_EQ(ReadFile(path), "good old content");
    }
    // The ROM package, with its progress reports.
    const std::string rom = dir_ / "korvi_41";
    std::ofstream(rom) << "good old package";
    // The abort event may be null for a download that no window can call off.
    QueueRomDownload(queue_, observer_, cutting.Url() + "/rom/korvi_41.zip", rom, nullptr);
    auto reports = observer_->TakeUntil(DownloadReport::Downloaded);
    // The number of reports is left open: size and progress may be reported before the connection
    // drops. Only the last one decides.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().value, kDownloadHttpFailed);
    EXPECT_EQ(ReadFile(rom), "good old package");
    std::vector<std::string> names; // and no temporary file left behind
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    // The service's logs lie in a folder of its own and do not show up here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"head.png", "home.dat", "korvi_41", "user.dat"}));
}

TEST_F(HttpTasksTest, EveryFaultOfTheServiceLeavesTheOldReplyFilesWhole) {
    CloudSim elsewhere({"--host", "127.0.0.2"});
    const LoginSession session{L"tester", kTestToken, "mobile", "10086", ""};
    struct Case {
        const char* fault;
        int result; // of every download
    };
    // Only "not-json" is answered in full with a good status, so it alone fails on its type. The
    // other faults end as failed requests, including "huge", which goes over the size limit, and
    // "redirect", which points to another host.
    const Case cases[] = {
        {"500", kDownloadHttpFailed},       {"503", kDownloadHttpFailed},
        {"cut", kDownloadHttpFailed},       {"hang", kDownloadHttpFailed}, // the wait ends it
        {"not-json", kDownloadTypeRefused}, {"huge", kDownloadHttpFailed},
        {"redirect", kDownloadHttpFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The fault is given without a path here, and it strikes both the home and the profile
        // request.
        CloudSim failing({"--fault", c.fault, "--redirect-to", elsewhere.Url()});
        for (const auto& [file, url] :
             {std::pair<std::string, std::string>{"home.dat", HomeUrl(failing.Url(), session)},
              {"user.dat", UserProfileUrl(failing.Url(), session)}}) {
            const std::string path = dir_ / file;
            std::ofstream(path) << "good old content";
            // The last argument is the longest wait in milliseconds. It is what ends a download
            // from the "hang" service, so that fault takes about two seconds for each of the two
            // files.
            EXPECT_EQ(DownloadToFile(url, path, CONTENT_JSON, nullptr, 2000), c.result) << file;
            EXPECT_EQ(ReadFile(path), "good old content") << file;
        }
        std::vector<std::string> names; // and no temporary file left behind
        for (const auto& entry : fs::directory_iterator(dir_.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"home.dat", "user.dat"}));
    }
    // The redirects pointed here with the session's token in the query, so an empty log shows that
    // it was not passed on.
    EXPECT_EQ(elsewhere.WholeRequests(), "");
}

TEST_F(HttpTasksTest, DownloadsOverTheirLimitFailAndKeepTheOldFile) {
    auto big = [this](long long size, const std::string& type, bool chunked) {
        return Url("/test/big?size=" + std::to_string(size) + "&type=" + type +
                   (chunked ? "&chunked=1" : ""));
    };
    const long long reply = kMaxReplyBytes, rom = kMaxRomPackageBytes;
    // The limits are pinned to their numbers, 4194304 and 16777216 bytes. The cases below are
    // built from the constants and would not notice a change by themselves.
    ASSERT_EQ(reply, 4LL << 20);
    ASSERT_EQ(rom, 16LL << 20);
    CloudSim huge({"--rom-package", "huge"});
    struct Case {
        const char* name;
        int kind; // 0: the ROM package
        std::string url;
        long long stored; // the size stored, -1 when the download must fail
    };
    // A limit is the largest size still stored, and one byte more fails, with or without an
    // announced length. The package of 4194305 bytes shows that firmware has its own, higher
    // limit: the same size is too much for a JSON reply or an image.
    const Case cases[] = {
        {"json at the limit", CONTENT_JSON, big(reply, "application/json", false), reply},
        {"json over it", CONTENT_JSON, big(reply + 1, "application/json", false), -1},
        {"json over it, chunked", CONTENT_JSON, big(reply + 1, "application/json", true), -1},
        {"image at the limit", CONTENT_IMAGE, big(reply, "image/png", true), reply},
        {"image over it", CONTENT_IMAGE, big(reply + 1, "image/png", false), -1},
        {"package over the reply limit", 0, big(reply + 1, "application/zip", false), reply + 1},
        {"package at its limit", 0, big(rom, "application/zip", true), rom},
        {"package over it", 0, big(rom + 1, "application/zip", false), -1},
        {"package over it, chunked", 0, big(rom + 1, "application/zip", true), -1},
        {"the service's huge package", 0, huge.Url() + "/rom/korvi_41.zip", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "download";
        std::ofstream(path) << "good old file";
        // Kind 0 is the table's mark for a firmware package, which goes through its own task and
        // therefore its own limit.
        if (c.kind)
            QueueHttpDownload(queue_, TASK_HOME, c.kind, observer_, c.url, path);
        else
            QueueRomDownload(queue_, observer_, c.url, path, nullptr);
        auto reports = observer_->TakeUntil(DownloadReport::Downloaded);
        ASSERT_FALSE(reports.empty());
        // The Downloaded report comes last for both kinds of task, so one check covers them,
        // whatever size and progress reports came before.
        EXPECT_EQ(reports.back().value, c.stored < 0 ? kDownloadHttpFailed : kDownloadStored);
        if (c.stored < 0)
            EXPECT_EQ(ReadFile(path), "good old file");
        else
            EXPECT_EQ(static_cast<long long>(fs::file_size(path)), c.stored);
    }
    // The same limits for a download of its own.
    const std::string path = dir_ / "home.dat";
    std::ofstream(path) << "good old file";
    EXPECT_EQ(DownloadToFile(big(reply + 1, "application/json", true), path, CONTENT_JSON),
              kDownloadHttpFailed);
    EXPECT_EQ(ReadFile(path), "good old file");
    EXPECT_EQ(MaxBodyBytes(CONTENT_JSON), reply);
    EXPECT_EQ(MaxBodyBytes(CONTENT_IMAGE), reply);
    // A kind without a limit gives 0, which HttpClient takes as no limit. The firmware limit is
    // therefore not found through this function.
    EXPECT_EQ(MaxBodyBytes(0), 0);
}

// The service gave it whole: no failure of the service is reported.
TEST_F(HttpTasksTest, AFileThatCannotBeWrittenIsNoSuccess) {
    QueueHttpDownload(queue_, TASK_HOME, CONTENT_JSON, observer_, Status(200, "application/json"),
                      dir_ / "missing-folder/home.dat");
    auto reports = observer_->TakeUntil(DownloadReport::Downloaded);
    // A failure of the service would bring two reports, Failed and then Downloaded. Here the reply
    // was good and only the file could not be written, so the closing report comes alone, though
    // with the same result value.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, kDownloadHttpFailed);
}

TEST_F(HttpTasksTest, ReadingStoredReplies) {
    // Opening the stream is enough to create the file, and nothing is written, so it exists with
    // size 0. That sets it apart from the missing file, which has another reason.
    std::ofstream(dir_ / "empty.dat").flush();
    std::ofstream(dir_ / "home.dat")
        << R"({"success":"true","obj":{"syncTime":"2018-03-01 08:00:00"}})";
    std::ofstream(dir_ / "bad.dat") << "<html>";
    struct Case {
        std::string path;
        DownloadReport::Kind kind;
        int reason;
        bool success;
    };
    const Case cases[] = {
        {dir_ / "missing.dat", DownloadReport::ReadFailed, kReadCannotOpen, false},
        {dir_ / "empty.dat", DownloadReport::ReadFailed, kReadEmpty, false},
        {dir_ / "home.dat", DownloadReport::Parsed, 0, true},
        {dir_ / "bad.dat", DownloadReport::Parsed, 0, false}, // reported, its flag tells
    };
    // A file that can be read is reported as Parsed even when it holds no valid reply: "<html>"
    // gives Parsed with success false. ReadFailed is kept for a file that is missing or empty.
    for (const Case& c : cases) {
        QueueFileParse(queue_, TASK_HOME, observer_, c.path);
        auto reports = observer_->TakeUntil(c.kind);
        ASSERT_EQ(reports.size(), 1u) << c.path;
        EXPECT_EQ(reports[0].kind, c.kind) << c.path;
        EXPECT_EQ(reports[0].taskId, TASK_HOME);
        // The value holds the reason of a failed read and is 0 for a parsed file.
        EXPECT_EQ(reports[0].value, c.reason) << c.path;
        if (c.kind == DownloadReport::Parsed) {
            EXPECT_EQ(reports[0].reply.success, c.success) << c.path;
            if (c.success) {
                EXPECT_EQ(reports[0].reply.items.at(0).value, "2018-03-01 08:00:00");
            }
        }
    }
}

TEST_F(HttpTasksTest, FirmwareDownloadsReportTheirProgress) {
    // The event stays unset throughout this test, so all three tasks run to their end.
    auto abort = std::make_shared<Event>(false, true);
    QueueRomInfoDownload(queue_, observer_, RomInfoUrl(sim_.Url()), dir_ / "rver.dat", abort);
    auto info = observer_->TakeUntil(DownloadReport::Downloaded);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].taskId, TASK_ROM_INFO);
    EXPECT_EQ(info[0].value, kDownloadStored);

    // The parse is queued after the download has reported, so the file is complete. Its reply
    // gives the address for the third step, just as the stored version info leads to the package.
    QueueRomInfoParse(queue_, observer_, dir_ / "rver.dat", abort);
    auto parsed = observer_->TakeUntil(DownloadReport::Parsed);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].taskId, TASK_ROM_INFO);
    std::string romUrl;
    // The address is found by the item's kind, so the test does not depend on the order in which
    // the parser puts the items.
    for (const HomeItem& item : parsed[0].reply.items)
        if (item.kind == kItemRomUrl) romUrl = item.value;
    ASSERT_FALSE(romUrl.empty());

    // The ROM package: size first, then growing counts, the last one the
    // file's size, then the success.
    QueueRomDownload(queue_, observer_, romUrl, dir_ / "korvi_41", abort);
    auto rom = observer_->TakeUntil(DownloadReport::Downloaded);
    // Three is the least a good download can give: the size, one progress count and the result.
    // For a file of 1000 bytes that could be Size 1000, Progress 400, Progress 1000, Downloaded.
    ASSERT_GE(rom.size(), 3u);
    const long long size = static_cast<long long>(fs::file_size(dir_ / "korvi_41"));
    EXPECT_EQ(rom.front().kind, DownloadReport::Size);
    EXPECT_EQ(rom.front().value, size);
    // The report just before the result has to be a progress count equal to the full size, so a
    // display fed by these reports ends at the whole file.
    EXPECT_EQ(rom[rom.size() - 2].kind, DownloadReport::Progress);
    EXPECT_EQ(rom[rom.size() - 2].value, size);
    EXPECT_EQ(rom.back().taskId, TASK_ROM_FILE);
    EXPECT_EQ(rom.back().value, kDownloadStored);
}

TEST_F(HttpTasksTest, TasksOfAClosedWindowStaySilent) {
    auto abort = std::make_shared<Event>(false, true);
    // The window closes while the reply is on its way.
    QueueRomInfoDownload(queue_, observer_, Url("/test/slow"), dir_ / "rver.dat", abort);
    // The download may be waiting for its slow reply or may not have started yet. In both cases it
    // must neither report nor leave a file.
    abort->Set();
    // And tasks queued for it afterwards never run.
    QueueRomInfoParse(queue_, observer_, dir_ / "rver.dat", abort);
    QueueRomDownload(queue_, observer_, Url("/test/big"), dir_ / "korvi_1", abort);
    // Without this wait, a count of 0 could simply mean that the tasks had not run yet. After it,
    // nothing more can come from them.
    Drain();
    EXPECT_EQ(observer_->Count(), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "rver.dat"));
    EXPECT_FALSE(fs::exists(dir_ / "korvi_1"));
}
