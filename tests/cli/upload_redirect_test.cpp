// korvi-cli upload against a service that answers with a redirect to another
// port, its header lines ended in LF alone (which libcurl accepts): the zip
// of the ring's data goes to the service and nowhere else.
#include "cli_fixture.h"
#include "cloud/crafted_reply_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

class UploadRedirectTest : public DockTest {};

} // namespace

TEST_F(UploadRedirectTest, TheDataNeverGoesToAnotherPort) {
    const struct {
        const char* status;
        const char* end; // of the header lines
    } cases[] = {
        {"302 Found", "\n"},
        {"307 Temporary Redirect", "\n"},
        {"307 Temporary Redirect", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.end[0] == '\n' ? ", LF only" : ", CR LF"));
        CloudSim otherPort;
        const std::string end = c.end;
        CraftedReplyServer service("HTTP/1.1 " + std::string(c.status) + end +
                                   "Location: " + otherPort.Url() + "/api/upload" + end +
                                   "Content-Length: 0" + end + end);
        ConfigureCli(DataFolder(), service.Url(), "");
        std::filesystem::create_directories(DataFolder() + "DEV");
        std::ofstream(DataFolder() + "DEV/1.dat") << "ring data";
        ProcessResult run = RunCli({"upload"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "数据分析中 ...\n数据分析失败：服务把请求转到了另一个地址，已拒绝："
                           "登录和数据不会发往别处\n");
        const auto lines = service.RequestLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("POST ", 0) == 0;
        })) << testing::PrintToString(lines);
        // Neither the POST with the zip nor a GET in its place reached it.
        EXPECT_EQ(otherPort.WholeRequests(), "");
        EXPECT_EQ(otherPort.Requests(), "");
    }
}
