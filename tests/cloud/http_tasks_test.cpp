#include "cloud/http_tasks.h"
#include "cloudsim_fixture.h"
#include "recording_target.h"
#include "shell/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace korvi;
namespace fs = std::filesystem;

class HttpTasksTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(queue_.Start()); }
    void TearDown() override {
        queue_.Stop();
        SetCurrentFirmwareDialog(nullptr);
    }
    // Runs one task to its end and gives back what it reported.
    std::vector<RecordedMessage> RunToEnd(unsigned lastMessage) {
        EXPECT_TRUE(target_.WaitFor(lastMessage));
        return target_.Take();
    }
    std::string Url(const std::string& path) const { return sim_.Url() + path; }
    std::string Status(int code, const std::string& type, const std::string& body = "{}") const {
        return Url("/test/status?code=" + std::to_string(code) + "&type=" + type + "&body=" + body);
    }

    CloudSim sim_;
    TempDir dir_;
    TaskQueue queue_;
    RecordingTarget target_;
};

TEST_F(HttpTasksTest, ContentKinds) {
    struct Case {
        int kind;
        const wchar_t* type;
        bool accepted;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "home.dat";
        std::ofstream(path) << "old";
        QueueHttpDownload(TASK_HOME, c.kind, &target_, c.url, path, nullptr, queue_);
        auto messages = RunToEnd(WM_TASK_DOWNLOADED);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].wParam, TASK_HOME);
        EXPECT_EQ(messages[0].lParam, c.result);
        std::string content = ReadFile(path);
        if (c.stored.empty())
            EXPECT_EQ(content, "old");
        else
            EXPECT_EQ(content.substr(0, c.stored.size()), c.stored);
    }
}

TEST_F(HttpTasksTest, AFileThatCannotBeWrittenIsNoSuccess) {
    QueueHttpDownload(TASK_HOME, CONTENT_JSON, &target_, Url("/test/empty"),
                      dir_ / "missing-folder/home.dat", nullptr, queue_);
    auto messages = RunToEnd(WM_TASK_DOWNLOADED);
    EXPECT_EQ(messages.at(0).lParam, kDownloadHttpFailed);
}

TEST_F(HttpTasksTest, ReadingStoredReplies) {
    std::ofstream(dir_ / "empty.dat").flush();
    std::ofstream(dir_ / "home.dat")
        << R"({"success":"true","obj":{"syncTime":"2018-03-01 08:00:00"}})";
    std::ofstream(dir_ / "bad.dat") << "<html>";
    struct Case {
        std::string path;
        unsigned message;
        int lParam;
        bool success;
    };
    const Case cases[] = {
        {dir_ / "missing.dat", WM_TASK_READ_FAILED, kReadCannotOpen, false},
        {dir_ / "empty.dat", WM_TASK_READ_FAILED, kReadEmpty, false},
        {dir_ / "home.dat", WM_TASK_PARSED, 0, true},
        {dir_ / "bad.dat", WM_TASK_PARSED, 0, false}, // posted, its flag tells
    };
    for (const Case& c : cases) {
        QueueFileParse(TASK_HOME, &target_, c.path, queue_);
        auto messages = RunToEnd(c.message);
        ASSERT_EQ(messages.size(), 1u) << c.path;
        EXPECT_EQ(messages[0].wParam, TASK_HOME);
        EXPECT_EQ(messages[0].lParam, c.lParam) << c.path;
        if (c.message == WM_TASK_PARSED) {
            auto* reply = dynamic_cast<PayloadOf<HomeReply>*>(messages[0].payload.get());
            ASSERT_NE(reply, nullptr);
            EXPECT_EQ(reply->value.success, c.success) << c.path;
            if (c.success) {
                EXPECT_EQ(reply->value.items.at(0).value, "2018-03-01 08:00:00");
            }
        }
    }
}

TEST_F(HttpTasksTest, FirmwareTasksReportOnlyToTheCurrentDialog) {
    SetCurrentFirmwareDialog(&target_);
    auto abort = std::make_shared<Event>();
    QueueRomInfoDownload(&target_, RomInfoUrl(sim_.Url()), dir_ / "rver.dat", abort, queue_);
    auto info = RunToEnd(WM_TASK_DOWNLOADED);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].wParam, TASK_ROM_INFO);
    EXPECT_EQ(info[0].lParam, kDownloadStored);

    QueueRomInfoParse(&target_, dir_ / "rver.dat", queue_);
    auto parsed = RunToEnd(WM_TASK_PARSED);
    auto* reply = dynamic_cast<PayloadOf<HomeReply>*>(parsed.at(0).payload.get());
    ASSERT_NE(reply, nullptr);
    std::string romUrl;
    for (const HomeItem& item : reply->value.items)
        if (item.kind == kItemRomUrl) romUrl = item.value;
    ASSERT_FALSE(romUrl.empty());

    // The ROM package: size first, then growing counts, the last one the
    // file's size, then the success.
    QueueRomDownload(&target_, romUrl, dir_ / "korvi_41", abort, queue_);
    auto rom = RunToEnd(WM_TASK_DOWNLOADED);
    ASSERT_GE(rom.size(), 3u);
    const long long size = static_cast<long long>(fs::file_size(dir_ / "korvi_41"));
    EXPECT_EQ(rom.front().id, WM_DOWNLOAD_SIZE);
    EXPECT_EQ(rom.front().lParam, size);
    EXPECT_EQ(rom[rom.size() - 2].id, WM_DOWNLOAD_PROGRESS);
    EXPECT_EQ(rom[rom.size() - 2].lParam, size);
    EXPECT_EQ(rom.back().lParam, kDownloadStored);

    // Once the dialog is closed, its tasks stay silent.
    SetCurrentFirmwareDialog(nullptr);
    QueueRomInfoDownload(&target_, RomInfoUrl(sim_.Url()), dir_ / "rver.dat", abort, queue_);
    QueueRomInfoParse(&target_, dir_ / "rver.dat", queue_);
    RecordingTarget other; // a marker behind them in the queue
    QueueFileParse(TASK_HOME, &other, dir_ / "missing", queue_);
    ASSERT_TRUE(other.WaitFor(WM_TASK_READ_FAILED));
    EXPECT_EQ(target_.Count(), 0u);
}

TEST_F(HttpTasksTest, ClosingTheDialogEndsTheDownloadWithoutMessages) {
    SetCurrentFirmwareDialog(&target_);
    auto abort = std::make_shared<Event>();
    QueueRomInfoDownload(&target_, Url("/test/slow"), dir_ / "rver.dat", abort, queue_);
    // The dialog closes while the reply is on its way.
    SetCurrentFirmwareDialog(nullptr);
    abort->Set();
    RecordingTarget other;
    QueueFileParse(TASK_HOME, &other, dir_ / "missing", queue_);
    ASSERT_TRUE(other.WaitFor(WM_TASK_READ_FAILED));
    EXPECT_EQ(target_.Count(), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "rver.dat"));
}
