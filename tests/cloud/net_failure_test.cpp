// Every way a request to the service fails, against the stand-in service
// and ports that are not it: each is named once, by what it is, with the
// words every part of the program shows.
#include "cloud/http_tasks.h"
#include "cloud/net_failure.h"
#include "cloudsim_fixture.h"
#include "crafted_reply_server.h"
#include "platform/unicode.h"
#include "recording_download_observer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace korvi;

namespace {

// Each summary download here builds its address from this one session, so rows differ by the
// service or the base address and not by the login.
const LoginSession kSession{L"tester", kTestToken, "mobile", "10086", ""};
// Long enough for any answer on a loaded machine, short enough to wait out.
constexpr long kWaitMs = 3000;

// Compared byte for byte with the wide text turned into UTF-8, so this source must stay UTF-8.
// Several rows share it: a cut, oversized or non-JSON reply all read the same to the user.
const char* const kUnusable = "服务的应答无法使用（不完整、为空、过大或不是所需的内容）";
const char* const kTimedOut = "服务没有及时应答（超时）";

// A row names its service in one of two ways: options for a CloudSim that Fetch starts, or a ready
// base address in server, which makes Fetch start none and ignore the options.
struct Case {
    const char* name;
    std::vector<std::string> service; // cloudsim's options; unused with a server
    std::string server;               // another base address, when not cloudsim
    NetFailure failure;
    int status; // of the outcome
    const char* text;
};

} // namespace

class NetFailureTest : public testing::Test {
protected:
    // What a download of the home summary from the case's service came to,
    // and that the old file stayed unless it succeeded.
    NetOutcome Fetch(const Case& c) {
        // Declared outside the block so that the simulated service lives until the download below
        // has ended; inside it, the port would close before the request.
        std::unique_ptr<CloudSim> sim;
        std::string base = c.server;
        if (base.empty()) {
            std::vector<std::string> options = c.service;
            // Each simulated service gets the redirect target, so a row only has to choose the
            // fault. The address is known only at run time, which is why it can't stand in the
            // table.
            options.insert(options.end(), {"--redirect-to", elsewhere_.Url()});
            sim = std::make_unique<CloudSim>(options);
            base = sim->Url();
        }
        const std::string path = dir_ / "home.dat";
        // The temporary stream is closed at the end of this statement, so the old content is in
        // the file before the download starts. Without it, a failure that damaged the target would
        // go unseen.
        std::ofstream(path) << "good old file";
        NetOutcome outcome;
        const int result =
            DownloadToFile(HomeUrl(base, kSession), path, CONTENT_JSON, nullptr, kWaitMs, &outcome);
        // The result code and the outcome are two accounts of one download and must agree: stored
        // exactly when the outcome holds no failure.
        EXPECT_EQ(result == kDownloadStored, !outcome.Failed()) << result;
        if (outcome.Failed()) {
            EXPECT_EQ(ReadFile(path), "good old file");
        }
        return outcome;
    }

    // One instance lasts for a whole test, so a request that any redirect let through would still
    // be in its log after the last row.
    CloudSim elsewhere_; // where the redirect fault points: another port
    TempDir dir_;
};

TEST_F(NetFailureTest, EachFailureIsNamedByWhatItIs) {
    // Status 200, the JSON type and a length of 2 that matches the body {} are all in order, so
    // only the words after the status can get this reply refused. It is made before the table,
    // which copies its address, and outlives the loop that uses it.
    CraftedReplyServer noStatusText("HTTP/1.1 200 Fine\r\nContent-Type: application/json\r\n"
                                    "Content-Length: 2\r\n\r\n{}");
    const Case cases[] = {
        {"a whole reply", {}, "", NetFailure::None, 200, ""},
        {"500", {"--fault", "500"}, "", NetFailure::HttpStatus, 500, "服务应答了错误（HTTP 500）"},
        {"503", {"--fault", "503"}, "", NetFailure::HttpStatus, 503, "服务应答了错误（HTTP 503）"},
        {"404", {"--fault", "404"}, "", NetFailure::HttpStatus, 404, "服务应答了错误（HTTP 404）"},
        {"headers, then nothing", {"--fault", "hang"}, "", NetFailure::TimedOut, 0, kTimedOut},
        {"not a byte", {"--fault", "silent"}, "", NetFailure::TimedOut, 0, kTimedOut},
        {"a byte at a time", {"--fault", "drip"}, "", NetFailure::TimedOut, 0, kTimedOut},
        {"cut short", {"--fault", "cut"}, "", NetFailure::UnusableReply, 200, kUnusable},
        {"not JSON", {"--fault", "not-json"}, "", NetFailure::UnusableReply, 200, kUnusable},
        {"too large", {"--fault", "huge"}, "", NetFailure::UnusableReply, 200, kUnusable},
        {"empty", {"--fault", "empty"}, "", NetFailure::UnusableReply, 200, kUnusable},
        {"status text not OK", {}, noStatusText.Url(), NetFailure::UnusableReply, 200, kUnusable},
        {"redirect to another port",
         {"--fault", "redirect"},
         "",
         NetFailure::RedirectRefused,
         307,
         "服务把请求转到了另一个地址，已拒绝：登录和数据不会发往别处"},
        {"closed port",
         {},
         "http://127.0.0.1:1",
         NetFailure::CannotConnect,
         0,
         "无法连接到服务（连接被拒绝或网络不通）"},
        {"no such host",
         {},
         "http://no-such-host.invalid",
         NetFailure::HostNotFound,
         0,
         "找不到服务的主机名（DNS）"},
        {"no http address", {}, "ftp://127.0.0.1", NetFailure::BadAddress, 0, "服务的地址无效"},
    };
    // Each row starts its own service and writes the old file anew, so no row depends on the one
    // before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NetOutcome outcome = Fetch(c);
        EXPECT_EQ(outcome.failure, c.failure) << NetOutcomeForLog(outcome);
        // A time-out that came after the headers still knows their status.
        if (c.failure != NetFailure::TimedOut) {
            EXPECT_EQ(outcome.status, c.status);
        }
        EXPECT_EQ(WideToUtf8(NetFailureText(outcome)), c.text);
    }
    // Nothing followed the redirect.
    EXPECT_EQ(elsewhere_.Requests(), "");
}

TEST_F(NetFailureTest, NamesForLogsAndScripts) {
    const std::pair<NetFailure, const char*> names[] = {
        {NetFailure::None, ""},
        {NetFailure::TimedOut, "time-out"},
        {NetFailure::RedirectRefused, "redirect-refused"},
        {NetFailure::HttpStatus, "http-status"},
        {NetFailure::UnusableReply, "unusable-reply"},
        {NetFailure::CannotConnect, "cannot-connect"},
        {NetFailure::HostNotFound, "host-not-found"},
        {NetFailure::SecureFailed, "secure-connection"},
        {NetFailure::BadAddress, "bad-address"},
        {NetFailure::Other, "other"},
    };
    for (const auto& [failure, name] : names)
        EXPECT_STREQ(NetFailureName(failure), name);
    // The log form adds the HTTP status in brackets after the name, here 404, while a default
    // outcome reads as ok and not as the bare name of None.
    NetOutcome status{NetFailure::HttpStatus, 404, 0, ""};
    EXPECT_EQ(NetOutcomeForLog(status), "http-status (HTTP 404)");
    EXPECT_EQ(NetOutcomeForLog({}), "ok");
}

// The tasks report the cause before the failure; the ROM package, whose
// wait starts again with every piece, ends a drip by its speed.
TEST_F(NetFailureTest, TasksReportTheCauseBeforeTheFailure) {
    // The fault is a single cloudsim option value, as these rows all run against a simulated
    // service.
    struct TaskCase {
        const char* name;
        const char* fault;
        bool rom; // the ROM package, else the home summary
        NetFailure failure;
        int status;
    };
    // Here the status is compared for time-outs too: a silent service never sent one, so it stays
    // 0, while the dripping package had its headers and keeps 200.
    const TaskCase cases[] = {
        {"summary not found", "404", false, NetFailure::HttpStatus, 404},
        {"summary not JSON", "not-json", false, NetFailure::UnusableReply, 200},
        {"package not found", "404", true, NetFailure::HttpStatus, 404},
        {"package silent", "silent", true, NetFailure::TimedOut, 0},
        {"package drips", "drip", true, NetFailure::TimedOut, 200},
    };
    // One queue runs all the rows in turn, so a failed download must also leave it able to take
    // the next task.
    TaskQueue queue;
    ASSERT_TRUE(queue.Start());
    for (const TaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        CloudSim sim({"--fault", c.fault});
        auto observer = std::make_shared<RecordingDownloadObserver>();
        const std::string path = dir_ / "download";
        std::ofstream(path) << "good old file";
        std::unique_ptr<DownloadTask> task;
        if (c.rom) {
            task = std::make_unique<RomDownloadTask>();
            task->taskId = TASK_ROM_FILE;
            task->url = sim.Url() + "/rom/korvi_41.zip";
        } else {
            // contentKind is set through the derived type first, because task points to the base
            // class once the object has been moved into it.
            auto file = std::make_unique<FileDownloadTask>();
            file->contentKind = CONTENT_JSON;
            task = std::move(file);
            task->taskId = TASK_HOME;
            task->url = HomeUrl(sim.Url(), kSession);
        }
        task->observer = observer;
        task->localPath = path;
        task->waitMs = kWaitMs;
        // The queue takes ownership here and task is empty afterwards, so every field has to be
        // set before this line.
        queue.AddTask(std::move(task));
        auto reports = observer->TakeUntil(DownloadReport::Downloaded);
        // How many size and progress reports come depends on how far the transfer got, so they are
        // dropped. remove_if keeps the order of the rest, which the checks below rely on.
        reports.erase(std::remove_if(reports.begin(), reports.end(),
                                     [](const DownloadReport& r) {
                                         return r.kind == DownloadReport::Size ||
                                                r.kind == DownloadReport::Progress;
                                     }),
                      reports.end());
        // Fatal, because the next lines index both reports. It also catches a wait that ran out,
        // since TakeUntil then returns without the final report.
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].kind, DownloadReport::Failed);
        EXPECT_EQ(reports[0].failure.failure, c.failure) << NetOutcomeForLog(reports[0].failure);
        EXPECT_EQ(reports[0].failure.status, c.status);
        EXPECT_EQ(reports[1].kind, DownloadReport::Downloaded);
        EXPECT_NE(reports[1].value, kDownloadStored);
        EXPECT_EQ(ReadFile(path), "good old file");
    }
    queue.Stop();
}
