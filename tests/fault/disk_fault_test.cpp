// A sync whose data folder cannot take the data file: full (a file-size
// limit, a full tmpfs) or not a folder at all. The download fails with its
// code, the ring keeps the file, nothing half-written stays under a final
// name, and the next sync into a sound folder gets the file.
#include "cloud/cloudsim_fixture.h"
#include "fault_fixture.h"
#include "file_size_limit.h"
#include "private_tmpfs.h"
#include "sync/recording_sync_observer.h"
#include "sync/sync_job.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

const std::string kDevice = "A1B2C3D4E5F6";
const std::vector<RingFile> kFiles{{1, 40000}};

class DiskFaultTest : public testing::Test {
protected:
    void SetUp() override {
        ring_ = std::make_unique<FaultyRing>(State(), kFiles, std::vector<std::string>{});
        ASSERT_FALSE(ring_->Port().empty());
    }
    std::string State() const { return state_ / "ring.txt"; }
    SyncRequest Request(const std::string& dataFolder) {
        SyncRequest request;
        request.devicePath = ring_->Port();
        request.session = {L"tester", kTestToken, "mobile", "10086", ""};
        request.serverBaseUrl = cloud_.Url();
        request.dataFolder = dataFolder;
        request.uploadTimeoutMs = 30000;
        request.finishDelayMs = 0;
        return request;
    }
    // A sync into a folder that cannot take the file: a clear failure, and
    // nothing acknowledged. Then one into a sound folder gets the file.
    void ExpectRefusedThenRecovered(const std::string& badFolder,
                                    const std::function<SyncResult()>& faultySync) {
        SyncResult failed = faultySync();
        // Either the data folder could not even be locked, or the download
        // could not store the file: nothing was pulled.
        if (failed.lockProblem.empty()) {
            EXPECT_EQ(failed.data, DOCK_READ_FAILED);
        }
        EXPECT_FALSE(failed.Succeeded());
        EXPECT_TRUE(failed.dataFile.empty());
        EXPECT_EQ(ReadRingState(State())["files-acked"], "0");
        EXPECT_EQ(FilesOnRing(State()), std::vector<uint32_t>{1});
        EXPECT_FALSE(fs::exists(badFolder + kDevice + "/yoki.tmp"));
        ExpectNothingLost(kFiles, State(), badFolder, badFolder + kDevice + "/", received_.Path());

        const std::string good = data_.Path() + "/good/";
        RecordingSyncObserver observer;
        SyncResult result = SyncJob(Request(good)).Run(observer);
        EXPECT_TRUE(result.Succeeded());
        EXPECT_EQ(result.upload, UploadOutcome::Analysed);
        EXPECT_TRUE(FilesOnRing(State()).empty());
        EXPECT_EQ(ReadFile(received_ / "1.dat"), RingFileBytes(kFiles[0]));
        ExpectNothingLost(kFiles, State(), good, good + kDevice + "/", received_.Path());
    }

    TempDir data_, state_, received_;
    CloudSim cloud_{{"--upload-dir", received_.Path()}};
    std::unique_ptr<FaultyRing> ring_;
};

// The failed sync's status line names the folder and why, not a fault of
// the line ("读取数据发生异常").
SyncResult SyncExpectingDataFailure(SyncJob job, const std::string& folder) {
    RecordingSyncObserver observer;
    SyncResult result = job.Run(observer);
    const auto status = observer.Only("status: ");
    EXPECT_FALSE(status.empty());
    const std::string last = status.empty() ? std::string() : status.back();
    const bool named = last.rfind("数据文件无法存放在 " + folder, 0) == 0 ||
                       last.rfind("无法锁定数据文件夹 " + folder, 0) == 0;
    EXPECT_TRUE(named) << last;
    EXPECT_EQ(last.find("读取数据发生异常"), std::string::npos) << last;
    return result;
}

} // namespace

TEST_F(DiskFaultTest, AFolderThatCannotTakeTheFileAcknowledgesNothing) {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> folder; // prepares the data folder
        rlim_t sizeLimit;                                  // 0: none
    };
    const Case cases[] = {
        {"file-size limit below the file", [](const TempDir& d) { return d / "limited/"; }, 10000},
        {"a folder on the way is a regular file",
         [](const TempDir& d) {
             Touch(d / "plain", "not a folder");
             return d / "plain/korvi/";
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::string folder = c.folder(data_);
        ExpectRefusedThenRecovered(folder, [&] {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.sizeLimit) limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
            return SyncExpectingDataFailure(SyncJob(Request(folder)), folder);
        });
        fs::remove_all(data_.Path() + "/good");
    }
}

TEST_F(DiskFaultTest, AFullFileSystemAcknowledgesNothing) {
    fs::create_directories(data_ / "small");
    PrivateTmpfs small(data_ / "small", "size=16k,mode=0700");
    if (!small.Mounted()) GTEST_SKIP() << "user namespaces are not permitted here: no tmpfs";
    const std::string folder = small.Folder();
    ExpectRefusedThenRecovered(folder + "/", [&] {
        return SyncExpectingDataFailure(SyncJob(Request(folder + "/")), folder + "/");
    });
}
