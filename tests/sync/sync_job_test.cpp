// Whole syncs against the ring simulator and the stand-in service.
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "recording_sync_observer.h"
#include "sync/sync_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace korvi;
namespace fs = std::filesystem;

class SyncJobTest : public DockTest {
protected:
    SyncRequest Request(const CloudSim& cloud) {
        SyncRequest request;
        request.devicePath = Port();
        request.alarms[0] = {7, 30, 30, 0x9F};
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
