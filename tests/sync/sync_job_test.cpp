// Whole syncs against the ring simulator and the stand-in service.
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "recording_sync_observer.h"
#include "shell/last_sync.h"
#include "sync/sync_job.h"
#include "tools/common/ring_data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace korvi;
namespace fs = std::filesystem;

class SyncJobTest : public DockTest {
protected:
    SyncRequest Request(const CloudSim& cloud) {
        SyncRequest request;
        request.devicePath = Port();
        request.alarms.records[0] = {7, 30, 30, 0x9F};
        request.session = {L"tester", kTestToken, "mobile", "10086", ""};
        request.serverBaseUrl = cloud.Url();
        request.dataFolder = DataFolder();
        request.uploadTimeoutMs = 30000;
        request.finishDelayMs = 0;
        request.requestHome = [this] { ++homeRequests_; };
        return request;
    }
    std::atomic<int> homeRequests_{0};
};

TEST_F(SyncJobTest, RunsTheRingStepsThenTheUpload) {
    StartSim({"--file", "77:4000"});
    CloudSim cloud;
    RecordingSyncObserver observer;
    SyncJob job(Request(cloud));
    SyncResult result = job.Run(observer);

    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.upload, UploadOutcome::Analysed);
    EXPECT_EQ(result.dataFile, DataFolder() + "A1B2C3D4E5F6/77.dat");
    EXPECT_EQ(observer.Only("status: "),
              (std::vector<std::string>{"正在同步时间 ...", "正在同步闹钟 ...", "正在同步数据 ...",
                                        "已拉取 1 个数据文件，共 3.9 KB", "数据分析中 ...",
                                        "数据分析成功 ..."}));
    const std::vector<std::string> logs = observer.Only("log: ");
    const std::vector<std::string> steps = {
        "正在同步时间 ...", "同步时间结束 ...", "正在同步闹钟 ...",
        "同步闹钟结束 ...", "正在同步数据 ...", "pulled  " + DataFolder() + "A1B2C3D4E5F6/77.dat",
        "同步数据结束 ..."};
    ASSERT_GE(logs.size(), steps.size());
    EXPECT_EQ(std::vector<std::string>(logs.begin(), logs.begin() + 7), steps);
    EXPECT_EQ(observer.LastProgress(), (std::pair<int64_t, int64_t>{4012, 4012}));
    EXPECT_EQ(observer.Reports().back(), "finished");
    EXPECT_EQ(homeRequests_, 1);
    EXPECT_EQ(sim_->ReadState()["alarms"], "071E1E9F00001E0000001E00");
    EXPECT_EQ(sim_->ReadState()["files-acked"], "1");
    EXPECT_EQ(cloud.Received("77.dat").size(), 4012u);
    EXPECT_FALSE(fs::exists(result.dataFile)); // analysed: deleted
}

// A stored alarm that cannot be read is never made into a block for the
// ring: the ring keeps its alarms, the sync says which alarm and why, and
// the clock and the data go on.
TEST_F(SyncJobTest, AnUnreadableStoredAlarmLeavesTheRingsAlarmsAlone) {
    const struct {
        const char* stored; // Clock2 of setting.ini
        const char* unreadable;
    } cases[] = {{"25.77.30.999", "2"}, {"7.30", "2"}, {"7.30.99.159", "2"}, {"-1.0.30.0", "2"}};
    int file = 31; // a file of its own for each case: new here
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        StartSim({"--file", std::to_string(file++) + ":100"});
        CloudSim cloud;
        fs::create_directories(DataFolder());
        std::ofstream(DataFolder() + "setting.ini")
            << "[Clock]\nClock1=7.30.30.159\nClock2=" << c.stored << "\n";
        Settings settings;
        LoadSettings(settings, DataFolder());
        SyncRequest request = Request(cloud);
        request.alarms = settings.alarms;
        RecordingSyncObserver observer;
        const SyncResult result = SyncJob(std::move(request)).Run(observer);
        const std::string said = "闹钟 " + std::string(c.unreadable) +
                                 " 的设置无法读取，戒指上的闹钟没有改动；请在“我的”页面重新设置";
        EXPECT_EQ(observer.Only("status: "),
                  (std::vector<std::string>{"正在同步时间 ...", said, "正在同步数据 ...",
                                            "已拉取 1 个数据文件，共 112 B", "数据分析中 ...",
                                            "数据分析成功 ..."}));
        const std::vector<std::string> logs = observer.Only("log: ");
        EXPECT_NE(std::find(logs.begin(), logs.end(), said), logs.end());
        EXPECT_EQ(result.alarmsUnreadable, c.unreadable);
        EXPECT_TRUE(result.Succeeded()); // the rest of the sync did its work
        auto state = sim_->ReadState();
        EXPECT_EQ(state["alarm-sets"], "0");
        EXPECT_EQ(state["clock-sets"], "1");
        EXPECT_EQ(state["files-acked"], "1");
    }
}

TEST_F(SyncJobTest, ACancelStopsTheRingAndSkipsTheUpload) {
    StartSim({"--file", "5:200000", "--pace"});
    CloudSim cloud;
    auto observer = std::make_shared<RecordingSyncObserver>();
    auto job = std::make_shared<SyncJob>(Request(cloud));
    TaskQueue worker;
    ASSERT_TRUE(worker.Start());
    worker.AddTask(MakeSyncTask(job, observer));
    ASSERT_TRUE(observer->WaitFor("status: 正在同步数据 ..."));
    job->Cancel();
    std::optional<SyncResult> result = observer->WaitFinished();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->cancelled);
    EXPECT_FALSE(result->Succeeded());
    EXPECT_EQ(result->upload, UploadOutcome::Cancelled);
    // Nothing is reported after the cancel but the end.
    EXPECT_EQ(observer->Only("status: ").back(), "正在同步数据 ...");
    EXPECT_TRUE(sim_->WaitForState("stops", "1"));
    auto state = sim_->ReadState();
    EXPECT_EQ(state["files-acked"], "0");
    EXPECT_EQ(cloud.Requests().find("/upload2"), std::string::npos);
    EXPECT_EQ(homeRequests_, 0);
    worker.Stop();
}

TEST_F(SyncJobTest, ARefusedSignInIsReportedAndAsksForNoHome) {
    StartSim({"--file", "9:100"});
    CloudSim cloud({"--invalid-token"});
    RecordingSyncObserver observer;
    SyncResult result = SyncJob(Request(cloud)).Run(observer);
    EXPECT_EQ(result.upload, UploadOutcome::Failed);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_TRUE(result.RingStepsSucceeded());
    auto reports = observer.Reports();
    EXPECT_NE(std::find(reports.begin(), reports.end(), "token invalid"), reports.end());
    EXPECT_EQ(homeRequests_, 0);
    EXPECT_TRUE(fs::exists(DataFolder() + "A1B2C3D4E5F6/9.dat")); // kept for the next upload
}

TEST_F(SyncJobTest, NoHomeRequestWithoutASignIn) {
    StartSim({"--file", "9:100"});
    CloudSim cloud;
    SyncRequest request = Request(cloud);
    request.session.userName.clear(); // a token alone is not a sign-in
    RecordingSyncObserver observer;
    EXPECT_EQ(SyncJob(std::move(request)).Run(observer).upload, UploadOutcome::Analysed);
    EXPECT_EQ(homeRequests_, 0);
}

TEST_F(SyncJobTest, ACancelDuringThePauseBeforeTheEndEndsItAtOnce) {
    StartSim();
    CloudSim cloud;
    SyncRequest request = Request(cloud);
    request.finishDelayMs = 600000;
    auto job = std::make_shared<SyncJob>(std::move(request));
    auto observer = std::make_shared<RecordingSyncObserver>();
    TaskQueue worker;
    ASSERT_TRUE(worker.Start());
    worker.AddTask(MakeSyncTask(job, observer));
    ASSERT_TRUE(observer->WaitFor("status: 没有数据可分析 ..."));
    job->Cancel();
    std::optional<SyncResult> result = observer->WaitFinished();
    ASSERT_TRUE(result.has_value()); // long before the pause would end
    EXPECT_TRUE(result->cancelled);
    worker.Stop();
}

TEST_F(SyncJobTest, AJobCancelledBeforeItBeganLeavesRingAndServiceAlone) {
    StartSim({"--file", "9:100"});
    CloudSim cloud;
    SyncJob job(Request(cloud));
    job.Cancel();
    RecordingSyncObserver observer;
    SyncResult result = job.Run(observer);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(observer.Reports(), std::vector<std::string>{"finished"});
    auto state = sim_->ReadState();
    EXPECT_EQ(state["clock-sets"], "0");
    EXPECT_EQ(state["stops"], "0");
    EXPECT_EQ(state["files-acked"], "0");
    EXPECT_EQ(cloud.Requests(), "");
}

// A file of the ring (number:size) as the service's upload log tells it.
std::string RingFileLine(const std::string& device, uint32_t number, uint32_t size) {
    const std::string bytes = ringsim::DataFileBytes(number, size, size);
    return device + " " + std::to_string(number) + ".dat " + std::to_string(bytes.size()) + " " +
           ringsim::Digest(bytes);
}

// A ring that collected several files gives them all to one sync, and the
// service gets each once, ten an upload.
TEST_F(SyncJobTest, OneSyncEmptiesTheRing) {
    std::vector<std::string> options;
    std::vector<std::string> expected;
    for (uint32_t n = 1; n <= 13; ++n) {
        options.insert(options.end(), {"--file", std::to_string(n) + ":" + std::to_string(n * 50)});
        expected.push_back(RingFileLine("A1B2C3D4E5F6", n, n * 50));
    }
    StartSim(options);
    CloudSim cloud;
    RecordingSyncObserver observer;
    const SyncResult result = SyncJob(Request(cloud)).Run(observer);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.filesPulled, 13);
    EXPECT_EQ(sim_->ReadState()["files-left"], "0");
    EXPECT_EQ(sim_->ReadState()["files-acked"], "13");
    auto uploads = cloud.Uploads();
    std::sort(uploads.begin(), uploads.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(uploads, expected); // each file once
    const auto statuses = observer.Only("status: ");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "正在同步数据 (文件 13) ..."),
              statuses.end());
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "正在同步数据 (文件 14) ..."), 0);
}

// A ring that does not take the acknowledgement gives the file again: at
// the next plug-in (the acknowledgement was lost on the line) or at once (a
// ring that never drops its files). The file is kept and sent once, the
// counts are of distinct files, and a ring that offers one twice in a sync
// ends its data step with a word.
TEST_F(SyncJobTest, AFileTheRingGivesAgainIsKeptAndSentOnce) {
    {
        SCOPED_TRACE("the acknowledgement lost on the line");
        StartSim({"--file", "5:300", "--file", "6:300", "--lose-acks", "1"});
        CloudSim cloud;
        RecordingSyncObserver observer;
        const SyncResult result = SyncJob(Request(cloud)).Run(observer);
        EXPECT_TRUE(result.Succeeded());
        EXPECT_EQ(result.filesPulled, 2);
        EXPECT_EQ(result.filesKnown, 1); // given again at once, and acknowledged
        EXPECT_EQ(result.acksUnanswered, 1);
        EXPECT_FALSE(result.ringKeepsOffering);
        EXPECT_EQ(sim_->ReadState()["files-left"], "0");
        auto uploads = cloud.Uploads();
        std::sort(uploads.begin(), uploads.end());
        EXPECT_EQ(uploads, (std::vector<std::string>{RingFileLine("A1B2C3D4E5F6", 5, 300),
                                                     RingFileLine("A1B2C3D4E5F6", 6, 300)}));
    }
    {
        SCOPED_TRACE("a ring that never drops a file");
        fs::remove_all(DataFolder());
        StartSim({"--file", "6:300", "--file", "7:300", "--keep-files"});
        CloudSim cloud;
        RecordingSyncObserver observer;
        const SyncResult result = SyncJob(Request(cloud)).Run(observer);
        EXPECT_EQ(result.filesPulled, 1);
        EXPECT_TRUE(result.ringKeepsOffering);
        EXPECT_EQ(sim_->ReadState()["files-acked"], "2"); // asked twice, no more
        const auto statuses = observer.Only("status: ");
        EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& line) {
            return line.rfind("已拉取 1 个数据文件，共 ", 0) == 0;
        })) << testing::PrintToString(statuses);
        EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                            "戒指没有删除已保存的数据文件，又送来了同一个文件；本次不再拉取"),
                  statuses.end());
        EXPECT_EQ(cloud.Uploads(), std::vector<std::string>{RingFileLine("A1B2C3D4E5F6", 6, 300)});
    }
}

// A sync that stops at its bound says that files remain on the ring; the
// next one pulls them.
TEST_F(SyncJobTest, AtTheBoundTheFilesLeftOnTheRingAreSaid) {
    StartSim({"--file", "1:50", "--file", "2:50", "--file", "3:50"});
    CloudSim cloud;
    SyncRequest request = Request(cloud);
    request.mostFiles = 2;
    RecordingSyncObserver observer;
    const SyncResult result = SyncJob(request).Run(observer);
    EXPECT_TRUE(result.filesRemainOnRing);
    EXPECT_EQ(result.filesPulled, 2);
    const auto statuses = observer.Only("status: ");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "已拉取 2 个数据文件，戒指上还有数据文件，下次同步继续"),
              statuses.end())
        << testing::PrintToString(statuses);
    EXPECT_EQ(sim_->ReadState()["files-left"], "1");
}

// The ring reuses its file numbers: a file that waits for the service (it
// was down at the last sync) is never replaced by the next file of its
// number; each reaches the service once.
TEST_F(SyncJobTest, AReusedFileNumberLosesNothingAndSendsNothingTwice) {
    struct Case {
        const char* name;
        uint32_t secondSize; // the next file of number 5; 100: the same bytes again
        size_t uploads;
    };
    const Case cases[] = {{"other bytes", 120, 2}, {"the same bytes again", 100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(DataFolder());
        {
            StartSim({"--file", "5:100"});
            CloudSim down({"--upload-fails"});
            RecordingSyncObserver observer;
            EXPECT_EQ(SyncJob(Request(down)).Run(observer).upload, UploadOutcome::Failed);
        }
        StartSim({"--file", "5:" + std::to_string(c.secondSize)});
        CloudSim cloud;
        RecordingSyncObserver observer;
        const SyncResult result = SyncJob(Request(cloud)).Run(observer);
        EXPECT_TRUE(result.Succeeded());
        auto uploads = cloud.Uploads();
        std::vector<std::string> expected{RingFileLine("A1B2C3D4E5F6", 5, 100)};
        if (c.secondSize != 100) expected.push_back(RingFileLine("A1B2C3D4E5F6", 5, c.secondSize));
        std::sort(uploads.begin(), uploads.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(uploads, expected);
        EXPECT_EQ(uploads.size(), c.uploads);
        EXPECT_TRUE(fs::is_empty(DataFolder() + "A1B2C3D4E5F6")); // all sent, all put away
    }
}

// A cancel during the clock step of a ring that does not answer: nothing
// more is asked of the ring but the stop, and the sync ends at once.
TEST_F(SyncJobTest, ACancelAsksTheRingForNothingButTheStop) {
    StartSim({"--silent"});
    CloudSim cloud;
    auto observer = std::make_shared<RecordingSyncObserver>();
    auto job = std::make_shared<SyncJob>(Request(cloud));
    TaskQueue worker;
    ASSERT_TRUE(worker.Start());
    worker.AddTask(MakeSyncTask(job, observer));
    ASSERT_TRUE(observer->WaitFor("status: 正在同步时间 ..."));
    job->Cancel();
    std::optional<SyncResult> result = observer->WaitFinished();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->cancelled);
    // The stop reaches the ring a moment after it was sent. The cancel may
    // come before or after the clock request went out; either way the stop
    // is the only thing asked after it.
    auto stopped = [&] {
        const auto asked = sim_->Requests();
        return !asked.empty() && asked.back() == "13";
    };
    for (int tick = 0; tick < 3000 && !stopped(); ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto asked = sim_->Requests();
    const std::vector<std::vector<std::string>> allowed{{"13"}, {"09", "13"}};
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), asked), allowed.end())
        << ::testing::PrintToString(asked);
    EXPECT_EQ(cloud.Requests().find("/upload2"), std::string::npos);
    worker.Stop();
}

// A download that failed stays what the status line says at the end, not
// the upload's "no data".
TEST_F(SyncJobTest, AFailedDownloadIsWhatTheStatusLineSays) {
    StartSim({"--file", "5:3000", "--stall-after-bytes", "400"});
    CloudSim cloud;
    RecordingSyncObserver observer;
    const SyncResult result = SyncJob(Request(cloud)).Run(observer);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.data, DOCK_READ_FAILED);
    const auto statuses = observer.Only("status: ");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "同步数据出错:读取数据发生异常！--(5)");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "没有数据可分析 ..."), 0);
}

// Another program holds the data folder: the sync waits, says so, and runs
// once it is free; or gives up after its wait.
TEST_F(SyncJobTest, ASyncWaitsForAnotherProgramsRunOnTheDataFolder) {
    StartSim({"--file", "5:100"});
    CloudSim cloud;
    FileLock other;
    ASSERT_EQ(LockDataFolder(other, DataFolder()), FileLock::Result::Locked);

    SyncRequest impatient = Request(cloud);
    impatient.lockWaitMs = 200;
    RecordingSyncObserver gaveUp;
    const SyncResult busy = SyncJob(std::move(impatient)).Run(gaveUp);
    EXPECT_TRUE(busy.dataFolderBusy);
    EXPECT_FALSE(busy.Succeeded());
    EXPECT_EQ(gaveUp.Only("status: "),
              (std::vector<std::string>{"正在等待另一个同步结束...",
                                        "另一个同步一直没有结束，本次同步已放弃"}));
    EXPECT_TRUE(sim_->Requests().empty()); // the ring was left alone

    auto observer = std::make_shared<RecordingSyncObserver>();
    auto job = std::make_shared<SyncJob>(Request(cloud));
    TaskQueue worker;
    ASSERT_TRUE(worker.Start());
    worker.AddTask(MakeSyncTask(job, observer));
    ASSERT_TRUE(observer->WaitFor("status: 正在等待另一个同步结束..."));
    EXPECT_TRUE(sim_->Requests().empty());
    other.Unlock();
    std::optional<SyncResult> result = observer->WaitFinished();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->Succeeded());
    EXPECT_EQ(cloud.Uploads().size(), 1u);
    worker.Stop();
}

// Whichever program runs it, a sync leaves its end in the data folder's
// setting.ini: how it ended, when, and the words it ended with.
TEST_F(SyncJobTest, TheEndIsRecordedForTheNextProgram) {
    const struct {
        std::vector<std::string> service;
        LastSyncOutcome outcome;
        const wchar_t* reason;
    } cases[] = {
        {{}, LastSyncOutcome::Succeeded, L""},
        {{"--upload-fails"}, LastSyncOutcome::Failed, L"数据分析失败"},
        {{"--fault", "503@/upload2"},
         LastSyncOutcome::Failed,
         L"数据分析失败：服务应答了错误（HTTP 503）"},
    };
    int file = 51; // a file of its own for each case: new here
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        StartSim({"--file", std::to_string(file++) + ":100"});
        CloudSim cloud(c.service);
        RecordingSyncObserver observer;
        const std::time_t before = std::time(nullptr);
        SyncJob job(Request(cloud));
        job.Run(observer);
        const LastSync last = LoadLastSync(DataFolder());
        EXPECT_EQ(last.outcome, c.outcome);
        EXPECT_EQ(last.reason, c.reason);
        EXPECT_GE(last.endedAt, before);
        EXPECT_LE(last.endedAt, std::time(nullptr));
    }
    // A cancelled one says so.
    StartSim({"--file", "59:100"});
    CloudSim cloud;
    RecordingSyncObserver observer;
    SyncJob job(Request(cloud));
    job.Cancel();
    EXPECT_TRUE(job.Run(observer).cancelled);
    EXPECT_EQ(LoadLastSync(DataFolder()).outcome, LastSyncOutcome::Cancelled);
}
