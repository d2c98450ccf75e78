// libcurl reads header lines that end in CR LF or in LF alone: whatever the
// line ends, a redirect elsewhere is refused before anything is sent there,
// and a body announced larger than the limit is not taken in.
#include "cloud/http_client.h"
#include "cloudsim_fixture.h"
#include "crafted_reply_server.h"
#include "shell/text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace korvi;

namespace {

// The end of each of the four lines: status, first header, second header,
// and the empty line that ends the block.
using LineEnds = std::array<const char*, 4>;

const struct {
    const char* name;
    LineEnds ends;
} kLineEnds[] = {
    {"CR LF", {"\r\n", "\r\n", "\r\n", "\r\n"}},
    {"LF only", {"\n", "\n", "\n", "\n"}},
    {"mixed, block ends in LF", {"\r\n", "\n", "\r\n", "\n"}},
    {"mixed, block ends in CR LF", {"\n", "\r\n", "\n", "\r\n"}},
};

std::string Block(const std::string& status, const std::string& first, const std::string& second,
                  const LineEnds& ends) {
    return status + ends[0] + first + ends[1] + second + ends[2] + ends[3];
}

// Runs one GET or POST to its end.
void Send(HttpClient& client, const std::string& url, bool post) {
    static const std::string body = "the zip of the ring's data";
    client.OpenSession(SignalCompletion);
    ASSERT_TRUE(post ? client.SendPost(Utf8ToWide(url), L"Content-Type: text/plain\r\n",
                                       body.data(), body.size())
                     : client.SendGet(Utf8ToWide(url)));
    ASSERT_EQ(WaitForRequest(client, 60000), 0);
}

} // namespace

TEST(HttpClientLineEnds, ARedirectElsewhereIsRefusedWhateverTheLineEnds) {
    CloudSim otherPort;
    for (const char* status : {"HTTP/1.1 302 Found", "HTTP/1.1 307 Temporary Redirect"}) {
        for (const auto& ends : kLineEnds) {
            for (bool post : {false, true}) {
                SCOPED_TRACE(std::string(status) + ", " + ends.name + (post ? ", POST" : ", GET"));
                CraftedReplyServer service(Block(status,
                                                 "Location: " + otherPort.Url() + "/test/echo",
                                                 "Content-Length: 5", ends.ends) +
                                           "moved");
                HttpClient client;
                Send(client, service.Url() + "/test/echo?authToken=t", post);
                EXPECT_EQ(client.state, kHttpError);
                EXPECT_EQ(client.message, L"receive response: redirect to another host refused");
                EXPECT_FALSE(ReplyComplete(client));
                EXPECT_EQ(service.Requests(), 1);
            }
        }
    }
    // Neither a GET nor a POST (nor its body) reached the other port.
    EXPECT_EQ(otherPort.Requests(), "");
    EXPECT_EQ(otherPort.WholeRequests(), "");
}

TEST(HttpClientLineEnds, ABodyAnnouncedOverTheLimitIsNotTakenIn) {
    for (const auto& ends : kLineEnds) {
        // The body is cut short after 100 bytes: only a refusal on the
        // announced length tells it apart from a body that broke off.
        for (const std::string& sent : {std::string(100, 'k'), std::string()}) {
            SCOPED_TRACE(std::string(ends.name) + ", " + std::to_string(sent.size()) +
                         " bytes sent");
            CraftedReplyServer service(Block("HTTP/1.1 200 OK", "Content-Type: text/plain",
                                             "Content-Length: 1000000", ends.ends) +
                                       sent);
            HttpClient client;
            client.maxBodyBytes = 1000;
            Send(client, service.Url() + "/test/big", false);
            EXPECT_EQ(client.state, kHttpError);
            EXPECT_TRUE(client.bodyTooLarge);
            EXPECT_EQ(client.received, 0);
            EXPECT_FALSE(client.body.has_value());
            EXPECT_EQ(client.message, L"read data: the body is larger than 1000 bytes");
        }
    }
}

// What libcurl read is what the client reports, whatever the line ends.
TEST(HttpClientLineEnds, AReplyIsReadWhateverTheLineEnds) {
    for (const auto& ends : kLineEnds) {
        SCOPED_TRACE(ends.name);
        CraftedReplyServer service(Block("HTTP/1.1 200 OK", "Content-Type: application/json",
                                         "Content-Length: 2", ends.ends) +
                                   "{}");
        HttpClient client;
        client.maxBodyBytes = 1000;
        Send(client, service.Url() + "/test/query", false);
        EXPECT_TRUE(ReplyComplete(client)) << WideToUtf8(client.message);
        EXPECT_EQ(client.statusCode, 200);
        EXPECT_EQ(client.contentType, L"application/json");
        EXPECT_EQ(client.contentLength, 2);
        EXPECT_EQ(client.body.value_or(""), "{}");
    }
}
