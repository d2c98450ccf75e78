// Whole syncs against a stand-in service that fails in every way it can:
// the sync ends with a clear failure, the data files stay for the next
// upload, nothing goes to another host, and the next sync with the service
// back succeeds.
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "recording_sync_observer.h"
#include "sync/sync_job.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

// The other host a redirect points at: another loopback address.
constexpr const char* kOtherHost = "127.0.0.2";

} // namespace

class ServiceFaultsTest : public DockTest {
protected:
    SyncRequest Request(const std::string& server, long uploadTimeoutMs) {
        SyncRequest request;
        request.devicePath = Port();
        request.session = {L"tester", kTestToken, "mobile", "10086", ""};
        request.serverBaseUrl = server;
        request.dataFolder = DataFolder();
        request.uploadTimeoutMs = uploadTimeoutMs;
        request.finishDelayMs = 0;
        request.requestHome = [this] { ++homeRequests_; };
        return request;
    }
    std::atomic<int> homeRequests_{0};
};

TEST_F(ServiceFaultsTest, AFailingServiceKeepsTheDataForTheNextSync) {
    const std::string unusable =
        "数据分析失败：服务的应答无法使用（不完整、为空、过大或不是所需的内容）";
    const std::string timedOut = "数据分析失败：服务没有及时应答（超时）";
    struct Case {
        const char* name;
        std::vector<std::string> faults; // cloudsim options
        std::string status;              // the last one: the failure by its name
    };
    const Case cases[] = {
        {"500 on the upload",
         {"--fault", "500@/upload2"},
         "数据分析失败：服务应答了错误（HTTP 500）"},
        {"503 on everything", {"--fault", "503"}, "数据分析失败：服务应答了错误（HTTP 503）"},
        {"404 on the upload",
         {"--fault", "404@/upload2"},
         "数据分析失败：服务应答了错误（HTTP 404）"},
        {"reply cut short", {"--fault", "cut@/upload2"}, unusable},
        // The wait for the service (3 s here) ends these.
        {"reply never ends", {"--fault", "hang@/upload2"}, timedOut},
        {"no answer at all", {"--fault", "silent@/upload2"}, timedOut},
        {"reply drips", {"--fault", "drip@/upload2"}, timedOut},
        {"not JSON", {"--fault", "not-json@/upload2"}, unusable},
        {"empty reply", {"--fault", "empty@/upload2"}, unusable},
        // A reply that names the uploaded file but is far too large.
        {"huge reply", {"--fault", "huge@/upload2"}, unusable},
        {"redirect to another host",
         {"--fault", "redirect@/upload2"},
         "数据分析失败：服务把请求转到了另一个地址，已拒绝：登录和数据不会发往别处"},
    };
    int number = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        const std::string name = std::to_string(number) + ".dat";
        StartSim({"--file", std::to_string(number) + ":2000"});
        CloudSim other({"--host", kOtherHost});
        ASSERT_EQ(other.Url().rfind(std::string("http://") + kOtherHost + ":", 0), 0u);
        std::vector<std::string> options = c.faults;
        options.insert(options.end(), {"--redirect-to", other.Url()});
        homeRequests_ = 0;
        {
            CloudSim failing(options);
            RecordingSyncObserver observer;
            SyncResult result = SyncJob(Request(failing.Url(), 3000)).Run(observer);
            EXPECT_FALSE(result.Succeeded());
            EXPECT_EQ(result.upload, UploadOutcome::Failed);
            EXPECT_EQ(observer.Only("status: ").back(), c.status);
            EXPECT_EQ(homeRequests_, 0);
            // The ring gave its file; it stays on disk, whole.
            EXPECT_EQ(sim_->ReadState()["files-acked"], "1");
            EXPECT_EQ(ReadFile(DataFolder() + "A1B2C3D4E5F6/" + name).size(), 2012u);
            EXPECT_NE(failing.WholeRequests().find("=== POST /upload2?"), std::string::npos);
        }
        // Nothing at all reached the other host.
        EXPECT_EQ(other.WholeRequests(), "");
        EXPECT_EQ(other.Requests(), "");

        // The service is back: the next sync (the ring now empty) uploads it.
        CloudSim healthy;
        RecordingSyncObserver observer;
        SyncResult again = SyncJob(Request(healthy.Url(), 30000)).Run(observer);
        EXPECT_TRUE(again.Succeeded());
        EXPECT_EQ(again.upload, UploadOutcome::Analysed);
        EXPECT_EQ(healthy.Received(name).size(), 2012u);
        EXPECT_FALSE(fs::exists(DataFolder() + "A1B2C3D4E5F6/" + name));
        EXPECT_EQ(homeRequests_, 1);
    }
}
