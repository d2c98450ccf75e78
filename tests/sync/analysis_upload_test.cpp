// The analysis upload against the stand-in service.
#include "archive_reading.h"
#include "cloud/cloudsim_fixture.h"
#include "private_tmpfs.h"
#include "recording_sync_observer.h"
#include "sync/analysis_upload.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace korvi;
namespace fs = std::filesystem;

class AnalysisUploadTest : public testing::Test {
protected:
    void Start(std::vector<std::string> options = {}) {
        sim_ = std::make_unique<CloudSim>(std::move(options));
        request_.serverBaseUrl = sim_->Url();
        request_.session = {L"tester", kTestToken, "mobile", "10086", ""};
        request_.dataFolder = data_.Path() + "/";
        request_.timeoutMs = 30000;
    }
    UploadOutcome Run(const std::atomic<bool>& cancel = false) {
        observer_ = std::make_unique<RecordingSyncObserver>();
        return RunAnalysisUpload(request_, cancel, nullptr, *observer_);
    }
    std::vector<std::string> Statuses() { return observer_->Only("status: "); }
    std::vector<std::string> Logs() { return observer_->Only("log: "); }

    TempDir data_;
    std::unique_ptr<CloudSim> sim_;
    AnalysisUploadRequest request_;
    std::unique_ptr<RecordingSyncObserver> observer_;
};

// Ten files an upload, batch after batch and folder after folder, until the
// service has them all; only the files of the upload a reply answers are
// deleted, and a name from the service never names a path.
TEST_F(AnalysisUploadTest, UploadsEveryFileTenAtATimeAndDeletesOnlyTheConfirmedOnes) {
    Start({"--upload-extra", "../outside.dat", "--upload-extra", "12.dat", "--upload-extra",
           "sub/1.dat"});
    for (int n = 1; n <= 12; ++n)
        Touch(data_ / ("A1B2C3D4E5F6/" + std::to_string(n) + ".dat"), "file " + std::to_string(n));
    Touch(data_ / "outside.dat");
    Touch(data_ / "B/1.dat", "b's file");

    EXPECT_EQ(Run(), UploadOutcome::Analysed);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"数据分析中 ...", "数据分析成功 ..."}));
    for (int n = 1; n <= 12; ++n)
        EXPECT_FALSE(fs::exists(data_ / ("A1B2C3D4E5F6/" + std::to_string(n) + ".dat"))) << n;
    EXPECT_FALSE(fs::exists(data_ / "B/1.dat"));
    EXPECT_TRUE(fs::exists(data_ / "outside.dat")); // never a data file
    EXPECT_EQ(sim_->Received("3.dat"), "file 3");
    EXPECT_EQ(sim_->Received("12.dat"), "file 12");
    EXPECT_TRUE(sim_->Logged("&deviceType=A1B2C3D4E5F6 200"));
    EXPECT_TRUE(sim_->Logged("&deviceType=B 200"));
    // Three uploads: ten of A, two of A, one of B.
    size_t uploads = 0;
    for (size_t at = 0; (at = sim_->Requests().find("/upload2", at)) != std::string::npos; ++at)
        ++uploads;
    EXPECT_EQ(uploads, 3u);

    std::vector<std::string> logs = Logs();
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(logs[0].find("PostRequest url:" + sim_->Url() +
                           "/upload2?appType=1&authToken=&socialType=mobile&socialId=10086"
                           "&deviceType=A1B2C3D4E5F6---data size:"),
              0u);
    for (const std::string& line : logs)
        EXPECT_EQ(line.find(kTestToken), std::string::npos);
    EXPECT_EQ(logs[1].rfind("Response:{\"success\":\"true\"", 0), 0u);
    EXPECT_EQ(logs.back(), "数据分析成功 ...");
    auto logged = [&](const std::string& line) {
        return std::find(logs.begin(), logs.end(), line) != logs.end();
    };
    EXPECT_TRUE(logged("clean  " + data_ / "A1B2C3D4E5F6/1.dat"));
    EXPECT_TRUE(logged("kept (not uploaded)  ../outside.dat"));
    EXPECT_TRUE(logged("kept (not uploaded)  12.dat")); // not in the first upload
}

TEST_F(AnalysisUploadTest, FailuresKeepTheFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool tokenInvalid;
        const char* failed; // the last status: a reply that said no, or how the request failed
    };
    const Case cases[] = {
        {"service refuses", {"--upload-fails"}, false, "数据分析失败 ..."},
        {"token refused", {"--invalid-token"}, true, "数据分析失败 ..."},
        {"reply cut short",
         {"--cut-replies"},
         false,
         "数据分析失败：服务的应答无法使用（不完整、为空、过大或不是所需的内容）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.options);
        Touch(data_ / "DEV/1.dat");
        EXPECT_EQ(Run(), UploadOutcome::Failed);
        EXPECT_EQ(Statuses(), (std::vector<std::string>{"数据分析中 ...", c.failed}));
        auto reports = observer_->Reports();
        EXPECT_EQ(std::count(reports.begin(), reports.end(), "token invalid"),
                  c.tokenInvalid ? 1 : 0);
        EXPECT_TRUE(fs::exists(data_ / "DEV/1.dat"));
    }

    // An unreachable service fails too, said as such.
    Start();
    request_.serverBaseUrl = "http://127.0.0.1:1";
    EXPECT_EQ(Run(), UploadOutcome::Failed);
    EXPECT_EQ(Statuses().back(), "数据分析失败：无法连接到服务（连接被拒绝或网络不通）");
}

TEST_F(AnalysisUploadTest, NothingToSendOrCancelled) {
    Start();
    EXPECT_EQ(Run(), UploadOutcome::NoData);
    EXPECT_EQ(Statuses(), std::vector<std::string>{"没有数据可分析 ..."});
    EXPECT_EQ(Logs(), std::vector<std::string>{"没有数据可分析 ..."});

    Touch(data_ / "DEV/1.dat");
    EXPECT_EQ(Run(true), UploadOutcome::Cancelled);
    EXPECT_TRUE(observer_->Reports().empty());
    EXPECT_EQ(sim_->Requests(), "");
}

// A data file this user may not read (root's, after a sync run with sudo)
// stays where it is and is said, and the others go; a data folder that
// cannot be written sends nothing, not even the archive an earlier upload
// left there. Neither is success. Root reads and writes
// every file, so this runs as a normal user only.
TEST_F(AnalysisUploadTest, WhatCannotBeReadOrPackedStaysAndIsSaid) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as a normal user: root reads every file";
    struct Case {
        const char* name;
        std::vector<int> files;      // in device folder DEV
        std::vector<int> unreadable; // of those
        bool folderReadOnly;         // the data folder, with an old upload.zip in it
        std::vector<int> sent;
        int uploads;
        std::string why; // how the last status starts
        UploadOutcome outcome = UploadOutcome::NotSent;
    };
    const std::string dev = data_ / "DEV/";
    const Case cases[] = {
        {"one of twelve unreadable",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {3},
         false,
         {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         2,
         "数据文件未能上传：cannot read " + dev + "3.dat: "},
        {"every file unreadable",
         {1, 2},
         {1, 2},
         false,
         {},
         0,
         "数据文件未能上传：cannot read " + dev + "1.dat: "},
        {"the data folder read-only",
         {1},
         {},
         true,
         {},
         0,
         "无法锁定数据文件夹 " + data_.Path() + "/：",
         UploadOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        for (int n : c.files)
            Touch(dev + std::to_string(n) + ".dat", "file " + std::to_string(n));
        for (int n : c.unreadable)
            ASSERT_EQ(::chmod((dev + std::to_string(n) + ".dat").c_str(), 0), 0);
        if (c.folderReadOnly) {
            Touch(data_ / "upload.zip", "an archive an earlier upload left");
            ASSERT_EQ(::chmod(data_.Path().c_str(), 0555), 0);
        }

        EXPECT_EQ(Run(), c.outcome);
        ::chmod(data_.Path().c_str(), 0755);
        const auto statuses = Statuses();
        ASSERT_FALSE(statuses.empty());
        if (!c.sent.empty()) {
            EXPECT_EQ(statuses.front(), "数据分析中 ...");
        }
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "数据分析成功 ..."),
                  c.sent.empty() ? 0 : 1);
        EXPECT_EQ(statuses.back().rfind(c.why, 0), 0u) << statuses.back();
        size_t uploads = 0;
        for (size_t at = 0; (at = sim_->Requests().find("/upload2", at)) != std::string::npos; ++at)
            ++uploads;
        EXPECT_EQ(uploads, static_cast<size_t>(c.uploads));
        for (int n : c.files) {
            const std::string name = std::to_string(n) + ".dat";
            const bool sent = std::count(c.sent.begin(), c.sent.end(), n) > 0;
            EXPECT_EQ(sim_->Received(name), sent ? "file " + std::to_string(n) : "") << name;
            EXPECT_EQ(fs::exists(dev + name), !sent) << name; // what was not sent stays
        }
        fs::remove_all(data_.Path());
        fs::create_directories(data_.Path());
    }
}

TEST_F(AnalysisUploadTest, AnAbortEndsTheWaitForTheService) {
    Start({"--upload-delay", "30000"});
    Touch(data_ / "DEV/1.dat");
    std::atomic<bool> cancel{false};
    Event abort(false, true);
    observer_ = std::make_unique<RecordingSyncObserver>();
    std::thread canceller([&] {
        // Once the request is out, the sync is cancelled.
        if (observer_->WaitFor("status: 数据分析中 ...")) {
            cancel = true;
            abort.Set();
        }
    });
    EXPECT_EQ(RunAnalysisUpload(request_, cancel, &abort, *observer_), UploadOutcome::Cancelled);
    canceller.join();
    EXPECT_EQ(Statuses(), std::vector<std::string>{"数据分析中 ..."}); // nothing after the cancel
    EXPECT_TRUE(fs::exists(data_ / "DEV/1.dat"));
}

// The local archive: a confirmed file is deleted only once its copy is there.
class ArchivingUploadTest : public AnalysisUploadTest {
protected:
    // The archive's files, relative to its folder.
    std::vector<std::string> Archived() {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(data_ / "archive", ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file())
                names.push_back(fs::relative(it->path(), data_ / "archive").string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ArchivingUploadTest, ConfirmedFilesAreCopiedBeforeTheyAreDeleted) {
    Start();
    Touch(data_ / "A1B2C3D4E5F6/1.dat", "first file");
    Touch(data_ / "A1B2C3D4E5F6/2.dat", std::string(5000, '\x7f'));
    const std::string before = TodayFolderName();
    EXPECT_EQ(Run(), UploadOutcome::Analysed);
    const std::string after = TodayFolderName();
    // The day the copy was made, even across midnight.
    const std::string day = Archived().empty() ? before : Archived()[0].substr(13, 10);
    EXPECT_TRUE(day == before || day == after) << day;
    EXPECT_EQ(Archived(), (std::vector<std::string>{"A1B2C3D4E5F6/" + day + "/1.dat",
                                                    "A1B2C3D4E5F6/" + day + "/2.dat"}));
    const std::string folder = data_ / ("archive/A1B2C3D4E5F6/" + day + "/");
    EXPECT_EQ(ReadFile(folder + "1.dat"), "first file");
    EXPECT_EQ(ReadFile(folder + "2.dat"), std::string(5000, '\x7f'));
    EXPECT_EQ(sim_->Received("2.dat"), std::string(5000, '\x7f'));
    EXPECT_FALSE(fs::exists(data_ / "A1B2C3D4E5F6/1.dat"));
    EXPECT_FALSE(fs::exists(data_ / "A1B2C3D4E5F6/2.dat"));
    const auto logs = Logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "archived  " + folder + "1.dat"), logs.end());

    // What is archived is never sent again.
    EXPECT_EQ(Run(), UploadOutcome::NoData);
}

// A confirmed file whose copy fails stays on disk, is never sent again, and
// the upload says so instead of "数据分析成功"; once the archive can be
// written it is copied and deleted.
TEST_F(ArchivingUploadTest, ACopyThatFailsKeepsTheFileButNeverSendsItAgain) {
    Start();
    Touch(data_ / "DEV/1.dat", "ring data");
    Touch(data_ / "archive", "a file where the archive's folder must be");
    EXPECT_EQ(Run(), UploadOutcome::PutAwayFailed);
    EXPECT_EQ(ReadFile(data_ / "DEV/1.dat"), "ring data");
    EXPECT_EQ(ReadFile(data_ / "archive"), "a file where the archive's folder must be");
    const auto statuses = Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().rfind("数据分析成功，但数据文件无法整理：", 0), 0u)
        << statuses.back();
    EXPECT_NE(statuses.back().find("is not a folder"), std::string::npos) << statuses.back();
    const auto logs = Logs();
    EXPECT_NE(std::find_if(logs.begin(), logs.end(),
                           [&](const std::string& line) {
                               return line.rfind("kept (not archived: ", 0) == 0 &&
                                      line.find("is not a folder)  " + data_ / "DEV/1.dat") !=
                                          std::string::npos;
                           }),
              logs.end());

    // Still blocked: the file is not sent again, and the failure is said again.
    EXPECT_EQ(Run(), UploadOutcome::PutAwayFailed);
    size_t uploads = 0;
    for (size_t at = 0; (at = sim_->Requests().find("/upload2", at)) != std::string::npos; ++at)
        ++uploads;
    EXPECT_EQ(uploads, 1u);

    // Once the archive can be written, the next upload copies and deletes.
    fs::remove(data_ / "archive");
    EXPECT_EQ(Run(), UploadOutcome::NoData);
    EXPECT_FALSE(fs::exists(data_ / "DEV/1.dat"));
    ASSERT_EQ(Archived().size(), 1u);
    EXPECT_EQ(ReadFile(data_ / ("archive/" + Archived()[0])), "ring data");
    EXPECT_FALSE(fs::exists(data_ / "confirmed.list"));
}

// The archive's day is the day the file came home from the ring, not the
// day of the copy.
TEST_F(ArchivingUploadTest, TheArchiveKeepsTheDayTheFileWasPulled) {
    Start();
    const std::string path = data_ / "DEV/1.dat";
    Touch(path, "pulled a while ago");
    const std::time_t pulled = std::time(nullptr) - 3 * 86400;
    const timespec times[2] = {{pulled, 0}, {pulled, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(Run(), UploadOutcome::Analysed);
    std::tm local{};
    localtime_r(&pulled, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    EXPECT_EQ(Archived(), std::vector<std::string>{std::string("DEV/") + day + "/1.dat"});
    struct stat st {};
    ASSERT_EQ(::stat((data_ / ("archive/DEV/" + std::string(day) + "/1.dat")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, pulled); // the copy keeps the time
}

TEST_F(ArchivingUploadTest, WithTheSettingOffFilesAreDeletedWithoutACopy) {
    Start();
    Settings settings;
    settings.keepArchive = false;
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Archive, settings, request_.dataFolder));
    Settings loaded;
    LoadSettings(loaded, request_.dataFolder);
    EXPECT_FALSE(loaded.keepArchive);

    Touch(data_ / "DEV/1.dat", "ring data");
    EXPECT_EQ(Run(), UploadOutcome::Analysed);
    EXPECT_FALSE(fs::exists(data_ / "DEV/1.dat"));
    EXPECT_FALSE(fs::exists(data_ / "archive"));

    // Back on: the next confirmed file is kept.
    settings.keepArchive = true;
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Archive, settings, request_.dataFolder));
    Touch(data_ / "DEV/2.dat", "more ring data");
    EXPECT_EQ(Run(), UploadOutcome::Analysed);
    EXPECT_FALSE(fs::exists(data_ / "DEV/2.dat"));
    ASSERT_EQ(Archived().size(), 1u);
    EXPECT_EQ(ReadFile(data_ / ("archive/" + Archived()[0])), "more ring data");
}

// A device folder that can no longer be written (a read-only file system):
// the confirmed file cannot be deleted, stays on disk, is said, and is never
// sent again.
TEST_F(ArchivingUploadTest, AFileThatCannotBeDeletedIsNeverSentAgain) {
    Start();
    Settings settings;
    settings.keepArchive = false; // the delete alone can fail
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Archive, settings, request_.dataFolder));
    fs::create_directories(data_ / "DEV");
    PrivateTmpfs tmpfs(data_ / "DEV", "size=64k,mode=0700");
    if (!tmpfs.Mounted()) GTEST_SKIP() << "user namespaces are not permitted here: no tmpfs";
    // The data folder as the tmpfs's namespace sees it: DEV is the tmpfs.
    request_.dataFolder = tmpfs.Seen(data_.Path()) + "/";
    const std::string device = tmpfs.Folder();
    Touch(device + "/1.dat", "ring data");
    ASSERT_TRUE(tmpfs.RemountReadOnly());

    EXPECT_EQ(Run(), UploadOutcome::PutAwayFailed);
    EXPECT_EQ(ReadFile(device + "/1.dat"), "ring data");
    const auto statuses = Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_NE(statuses.back().find("cannot delete " + device + "/1.dat"), std::string::npos)
        << statuses.back();
    const auto logs = Logs();
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const std::string& line) { return line.rfind("clean  ", 0) == 0; }),
              0); // not said to be gone while it is there

    EXPECT_EQ(Run(), UploadOutcome::PutAwayFailed);
    size_t uploads = 0;
    for (size_t at = 0; (at = sim_->Requests().find("/upload2", at)) != std::string::npos; ++at)
        ++uploads;
    EXPECT_EQ(uploads, 1u);
}
