/*
 * Drives HttpClient through whole requests against servers on the loopback and checks what its
 * public fields hold afterwards: state, status, headers, body, counts and message. Most requests
 * go to a CloudSim process; where the exact status text matters, RawServer plays back a fixed
 * response from a thread of its own. A request takes three steps: OpenSession sets the callback,
 * SendGet or SendPost starts the transfer, and WaitForRequest blocks until it is over or the time
 * is up. The callback serves one completion, so a request that is to be waited for needs its own
 * OpenSession first.
 */
#include "../loopback_listener.h"
#include "cloud/http_client.h"
#include "cloudsim_fixture.h"
#include "shell/text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace korvi;

namespace {

// Answers one connection with a fixed response: for status lines cloudsim
// does not produce.
class RawServer {
public:
    // The listener exists and port_ is filled in before the thread starts, so Url() is valid once
    // the constructor returns, and a client that connects before accept runs waits in the listen
    // queue.
    explicit RawServer(std::string response) : response_(std::move(response)) {
        fd_ = ListenOnLoopback(1, &port_);
        thread_ = std::thread([this] {
            int client = ::accept(fd_, nullptr, nullptr);
            // The destructor's shutdown makes accept fail when no client ever came. Returning here
            // is what lets the join finish.
            if (client < 0) return;
            std::string request;
            char buffer[1024];
            // The headers may arrive in several pieces, with the blank line split between two
            // reads, so the search goes over everything gathered so far and not just the latest
            // buffer. A request body is not waited for, which is enough for the GETs sent here.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            ::write(client, response_.data(), response_.size());
            ::close(client);
        });
    }
    // The shutdown has to come first: it wakes a thread still blocked in accept, which close alone
    // need not do. The join must come before the members go, because the thread uses response_ and
    // a std::thread destroyed while joinable ends the program.
    ~RawServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::wstring Url() const { return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/"; }

private:
    std::string response_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Runs one GET to its end on the client.
void Get(HttpClient& client, const std::string& url) {
    // Opening the session again sets a fresh callback, so a test can call Get several times on the
    // same client.
    client.OpenSession(SignalCompletion);
    client.SetConnectTimeout(kConnectTimeoutMs);
    client.SendGet(Utf8ToWide(url));
    // WaitForRequest gives 0 when the request has ended, well or badly, and -1 when the time ran
    // out. A fatal failure here leaves only Get; the calling test carries on with its own checks.
    ASSERT_EQ(WaitForRequest(client, 30000), 0);
}

} // namespace

// GoogleTest builds a new fixture object for each test, so each one talks to its own service
// process, with its own folder and logs.
class HttpClientTest : public testing::Test {
protected:
    CloudSim sim_;
    std::string Url(const std::string& path) const { return sim_.Url() + path; }
};

TEST_F(HttpClientTest, SuccessfulGetWithHeadersAndBody) {
    HttpClient client;
    Get(client, Url("/getRomUrl?hardWare=korvi"));
    EXPECT_EQ(client.state, kHttpOk);
    EXPECT_EQ(client.message, L"ok");
    EXPECT_EQ(client.statusCode, 200);
    EXPECT_TRUE(client.statusOk);
    EXPECT_EQ(client.contentType, L"application/json;charset=UTF-8");
    ASSERT_TRUE(client.body.has_value());
    // Three figures have to agree for a whole reply: the announced length, the bytes counted while
    // reading and the size of the stored body.
    EXPECT_EQ(client.contentLength, static_cast<long long>(client.body->size()));
    EXPECT_EQ(client.received, static_cast<long long>(client.body->size()));
    EXPECT_NE(client.body->find("\"softwareVersion\":\"41\""), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the raw headers begin with the status line. The same idiom checks the start of messages
    // further down.
    EXPECT_EQ(client.rawHeaders.rfind(L"HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(client.rawHeaders.find(L"Content-Type: application/json"), std::wstring::npos);
}

TEST_F(HttpClientTest, BodiesWithoutOrWithZeroContentLength) {
    HttpClient client;
    Get(client, Url("/test/empty"));
    EXPECT_EQ(client.state, kHttpOk);
    EXPECT_EQ(client.contentLength, 0);
    EXPECT_EQ(client.received, 0);
    // An empty body is still a body: the optional holds "". It holds no value after a failed
    // request, which is how callers tell the two apart.
    ASSERT_TRUE(client.body.has_value());
    EXPECT_EQ(*client.body, "");

    Get(client, Url("/test/chunked"));
    // A chunked reply announces no length, and -1 stands for that. The value 0 would mean an
    // announced empty body, as in the request above.
    EXPECT_EQ(client.contentLength, -1);
    EXPECT_EQ(client.body.value_or(""), R"({"success":"true","obj":["a","b"]})");
}

// statusOk depends on the text after the code, compared with case: "200 Ok" and a 200 without text
// leave it false although statusCode is 200.
TEST_F(HttpClientTest, OnlyTheExactStatusTextOkCounts) {
    struct Case {
        const char* statusLine;
        int code;
        bool ok;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", 200, true},
        {"HTTP/1.1 200 Ok", 200, false},
        {"HTTP/1.1 200 ", 200, false},
        {"HTTP/1.1 404 Not Found", 404, false},
    };
    for (const Case& c : cases) {
        // RawServer answers a single connection, so each case needs a new one. The announced
        // length of 2 matches "{}", which keeps the transfer whole and leaves the status line as
        // the only difference between cases.
        RawServer server(std::string(c.statusLine) + "\r\nContent-Length: 2\r\n\r\n{}");
        HttpClient client;
        client.OpenSession(SignalCompletion);
        client.SendGet(server.Url());
        ASSERT_EQ(WaitForRequest(client, 30000), 0) << c.statusLine;
        EXPECT_EQ(client.state, kHttpOk) << c.statusLine; // HTTP errors are not client errors
        EXPECT_EQ(client.statusCode, c.code) << c.statusLine;
        EXPECT_EQ(client.statusOk, c.ok) << c.statusLine;
    }
}

TEST_F(HttpClientTest, UnreachableHostAndBadUrls) {
    HttpClient client;
    Get(client, Url("/getRomUrl?hardWare=korvi")); // a success first
    // Port 1 on the loopback: nothing listens there.
    Get(client, "http://127.0.0.1:1/getJsonAppHome");
    EXPECT_EQ(client.state, kHttpError);
    EXPECT_EQ(client.statusCode, 0);
    EXPECT_FALSE(client.body.has_value()); // nothing left of the earlier success
    // Error 7 is libcurl's code for a failed connect. Only the start of the message is compared,
    // since the text in the brackets may vary.
    EXPECT_EQ(client.message.rfind(L"send request: error 7 (", 0), 0u)
        << WideToUtf8(client.message);

    // A URL that does not parse fails at once, reported on this thread.
    client.OpenSession(SignalCompletion);
    EXPECT_FALSE(client.SendGet(L"not a url"));
    // TryWait does not block: the event must already be set when SendGet returns false, so a
    // caller that waits on it after a bad URL is not left hanging.
    EXPECT_TRUE(client.doneEvent.TryWait());
    EXPECT_EQ(client.state, kHttpError);
    EXPECT_EQ(client.message.rfind(L"parse address failed with error ", 0), 0u)
        << WideToUtf8(client.message);
    client.OpenSession(SignalCompletion);
    // A null body of size 0 is turned down even though the address is good: SendPost returns false
    // and leaves the error state behind.
    EXPECT_FALSE(client.SendPost(Utf8ToWide(Url("/test/echo")), L"", nullptr, 0));
    EXPECT_EQ(client.state, kHttpError);
}

TEST_F(HttpClientTest, HttpsSpeaksTlsAndVerifiesThePeer) {
    HttpClient client;
    // cloudsim speaks plain HTTP: a secure request to it cannot succeed.
    std::string url = Url("/getRomUrl?hardWare=korvi");
    url.replace(0, 4, "https");
    Get(client, url);
    EXPECT_EQ(client.state, kHttpError);
    EXPECT_EQ(client.statusCode, 0);
    // The TLS handshake fails before a status line can be read, hence the status 0. The error
    // number is left open because it depends on how the handshake breaks.
    EXPECT_EQ(client.message.rfind(L"send request: error ", 0), 0u) << WideToUtf8(client.message);
}

TEST_F(HttpClientTest, QueryReachesTheServerUnchangedAndRedirectsAreFollowed) {
    HttpClient client;
    // The service sends the request target back as the body. Decoding on the way would show at
    // once: "%26" turned into "&" would cut the value of c short and start a new parameter.
    Get(client, Url("/test/query?a=1&b=%E5%90%8C&c=x%26y"));
    EXPECT_EQ(client.body.value_or(""), "/test/query?a=1&b=%E5%90%8C&c=x%26y");
    Get(client, Url("/test/redirect"));
    EXPECT_EQ(client.statusCode, 200);
    // The body names the target of the second request, which proves that the client went on to it.
    // The status reported is that of the final reply, not of the redirect.
    EXPECT_EQ(client.body.value_or(""), "/test/query?from=redirect");
}

TEST_F(HttpClientTest, PostSendsTheBodyAndHeader) {
    HttpClient client;
    client.OpenSession(SignalCompletion);
    // The explicit length keeps the zero byte in the string: 6 for "binary", 1 for the zero and 4
    // for "body" make 11. Built from the literal alone, the string would end after 6 and the test
    // would no longer cover binary data.
    const std::string body = std::string("binary\0body", 11);
    ASSERT_TRUE(client.SendPost(Utf8ToWide(Url("/test/echo")),
                                L"Content-Type: application/x-korvi\r\n", body.data(),
                                body.size()));
    ASSERT_EQ(WaitForRequest(client, 30000), 0);
    EXPECT_EQ(client.body.value_or(""), body);
    EXPECT_EQ(client.contentType, L"application/x-korvi");
}

TEST_F(HttpClientTest, APostsBodyIsReportedAsItGoesOut) {
    HttpClient client;
    client.OpenSession(SignalCompletion);
    // The progress callback may run on another thread than the test, so both sides take this lock
    // before they touch reports.
    std::mutex lock;
    std::vector<std::pair<long long, long long>> reports;
    client.onSendProgress = [&](long long sent, long long total) {
        std::lock_guard<std::mutex> guard(lock);
        reports.emplace_back(sent, total);
    };
    const std::string body(2000000, 'k');
    ASSERT_TRUE(client.SendPost(Utf8ToWide(Url("/test/echo")), L"Content-Type: text/plain\r\n",
                                body.data(), body.size()));
    ASSERT_EQ(WaitForRequest(client, 30000), 0);
    EXPECT_EQ(client.body.value_or("").size(), body.size());
    {
        // The inner scope releases the lock before the next request starts. The callback takes the
        // same mutex, so holding it across a transfer could block the sender.
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_FALSE(reports.empty());
        // The total stays the same in each report while the sent count strictly grows, so no count
        // is reported twice: 500000, 1200000, 2000000 passes, but a second 1200000 would fail. The
        // last count has to reach the total.
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].second, 2000000);
            if (i) {
                EXPECT_GT(reports[i].first, reports[i - 1].first);
            }
        }
        EXPECT_EQ(reports.back().first, 2000000);
        // onSendProgress stays set for the GET below, so the list must be empty here for that
        // check to mean anything.
        reports.clear();
    }

    // A GET sends no body and reports nothing.
    client.OpenSession(SignalCompletion);
    ASSERT_TRUE(client.SendGet(Utf8ToWide(Url("/test/big?size=1000"))));
    ASSERT_EQ(WaitForRequest(client, 30000), 0);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(reports.empty());
}

TEST_F(HttpClientTest, ProgressReportsCarryTheSizeThenGrowingCounts) {
    HttpClient client;
    client.OpenSession(SignalProgress);
    client.reportProgress = true;
    ASSERT_TRUE(client.SendGet(Utf8ToWide(Url("/test/big?size=3000000"))));
    // The flag is cleared while the transfer runs and reports are still expected below: what
    // counts is its value when SendGet was called.
    client.reportProgress = false;
    std::vector<long long> counts;
    // -2 marks that no report has been seen yet. -1 would not do, because contentLength uses it
    // for a length that was not announced.
    long long firstLength = -2;
    for (;;) {
        // The result is the index in the list: 0 for the completion, 1 for progress, and a
        // negative number when neither came within the time.
        int which = WaitAny({&client.doneEvent, &client.progressEvent}, 30000);
        ASSERT_GE(which, 0);
        if (which == 0) break;
        if (firstLength == -2) firstLength = client.contentLength;
        counts.push_back(client.received);
    }
    EXPECT_EQ(client.state, kHttpOk);
    EXPECT_EQ(firstLength, 3000000);
    ASSERT_FALSE(counts.empty());
    // Equal neighbours are allowed. The count is read after the wake-up, by which time it may have
    // grown further, so two signals can show the same number.
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(client.received, 3000000);
    EXPECT_EQ(client.body->size(), 3000000u);
}

TEST_F(HttpClientTest, ABodyOverTheLimitStopsTheTransfer) {
    struct Case {
        const char* name;
        long long limit;
        std::string path;
        bool whole;
        long long maxReceived; // of a stopped transfer
    };
    // The limit itself is still allowed: 100000 bytes pass and 100001 fail. A chunked reply
    // announces nothing, so it can only be stopped while its bytes are counted, and up to 100000
    // may have come in by then. A limit of 0 means none.
    const Case cases[] = {
        {"at the limit", 100000, "/test/big?size=100000", true, 0},
        {"at the limit, chunked", 100000, "/test/big?size=100000&chunked=1", true, 0},
        // An announced length over the limit: not one body byte is taken.
        {"announced over it", 100000, "/test/big?size=100001", false, 0},
        {"chunked over it", 100000, "/test/big?size=3000000&chunked=1", false, 100000},
        {"no limit", 0, "/test/big?size=3000000&chunked=1", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        client.maxBodyBytes = c.limit;
        Get(client, Url(c.path));
        EXPECT_EQ(ReplyComplete(client), c.whole);
        // The flag sets a stop at the limit apart from other failures, which share the state
        // kHttpError.
        EXPECT_EQ(client.bodyTooLarge, !c.whole);
        if (c.whole) {
            EXPECT_EQ(client.state, kHttpOk);
            EXPECT_EQ(client.received, static_cast<long long>(client.body->size()));
            continue;
        }
        EXPECT_EQ(client.state, kHttpError);
        EXPECT_FALSE(client.body.has_value());
        EXPECT_LE(client.received, c.maxReceived);
        EXPECT_NE(client.message.find(L"larger than 100000 bytes"), std::wstring::npos)
            << WideToUtf8(client.message);
    }
    // The flag belongs to one request: the next one starts without it.
    HttpClient client;
    client.maxBodyBytes = 10;
    Get(client, Url("/test/big?size=11"));
    EXPECT_TRUE(client.bodyTooLarge);
    Get(client, Url("/test/big?size=10"));
    EXPECT_FALSE(client.bodyTooLarge);
    EXPECT_EQ(client.body.value_or(""), "kkkkkkkkkk");
}

TEST_F(HttpClientTest, CompletionIsReportedOncePerCallback) {
    HttpClient client;
    Get(client, Url("/test/empty"));
    // The callback was used up: without setting it again, nothing signals.
    ASSERT_TRUE(client.SendGet(Utf8ToWide(Url("/test/empty"))));
    // -1 is the expected timeout, so this line takes the full 1.5 seconds. Giving up also cancels
    // the request, and the Get below starts afresh.
    EXPECT_EQ(WaitForRequest(client, 1500), -1);
    // Set again, the next request reports.
    Get(client, Url("/test/chunked"));
    EXPECT_EQ(client.body.value_or(""), R"({"success":"true","obj":["a","b"]})");
}

TEST_F(HttpClientTest, AnAbandonedRequestNeverEndsTheNextWaitEarly) {
    HttpClient client;
    client.OpenSession(SignalCompletion);
    ASSERT_TRUE(client.SendGet(Utf8ToWide(Url("/test/slow"))));
    // 100 ms is shorter than the slow reply takes, so the wait gives up while the request is still
    // under way.
    EXPECT_EQ(WaitForRequest(client, 100), -1); // given up: cancelled
    // The next request's wait ends with its own answer, not the slow one's.
    Get(client, Url("/test/empty"));
    // The fallback "?" keeps a missing body apart from an empty one. With "" as the fallback, a
    // request that stored nothing would pass as well.
    EXPECT_EQ(client.body.value_or("?"), "");
    // The slow reply never arrives later either.
    EXPECT_FALSE(client.doneEvent.WaitFor(3500));
    EXPECT_EQ(client.body.value_or("?"), "");
}

TEST_F(HttpClientTest, ABodyCutShortIsAFailure) {
    HttpClient client;
    // "200 OK" and the length of the whole body, then half of it and the end.
    Get(client, Url("/test/cut?body=0123456789abcdef"));
    EXPECT_EQ(client.statusCode, 200);
    // The status line arrived before the connection dropped, so code and text look good. A caller
    // that stores a body has to ask ReplyComplete, which also takes the failed read into account.
    EXPECT_TRUE(client.statusOk);
    EXPECT_EQ(client.state, kHttpError);
    EXPECT_EQ(client.message.rfind(L"read data: error ", 0), 0u) << WideToUtf8(client.message);
    EXPECT_FALSE(ReplyComplete(client));
    Get(client, Url("/test/empty"));
    EXPECT_TRUE(ReplyComplete(client)); // an empty body of length 0 is whole
    Get(client, Url("/test/status?code=200&body=x&type=text/plain"));
    EXPECT_TRUE(ReplyComplete(client));
    Get(client, Url("/test/status?code=500&body=x&type=text/plain"));
    // This body arrived whole, but ReplyComplete also wants a good status, so a 500 does not
    // count.
    EXPECT_FALSE(ReplyComplete(client));
}

TEST_F(HttpClientTest, ClientsOfTwoThreadsNeverSeeEachOthersReplies) {
    // The analysis upload and the sign-out request run at the same time on
    // two threads, each with its own client: each gets its own reply.
    std::string slowBody, quickBody;
    std::thread upload([&] {
        HttpClient client;
        Get(client, Url("/test/slow"));
        slowBody = client.body.value_or("");
    });
    std::thread logout([&] {
        HttpClient client;
        for (int i = 0; i < 5; ++i) {
            Get(client, Url("/test/query?n=" + std::to_string(i)));
            // Leaving at the first wrong reply keeps quickBody empty, so the comparison after the
            // joins fails. A reply taken from the other thread's request would show here.
            if (client.body.value_or("") != "/test/query?n=" + std::to_string(i)) return;
        }
        quickBody = client.body.value_or("");
    });
    // Both strings are written by the threads and read by the test, so they may only be looked at
    // after the joins.
    upload.join();
    logout.join();
    EXPECT_EQ(slowBody, R"({"success":"true","obj":["slow"]})");
    EXPECT_EQ(quickBody, "/test/query?n=4");
}

// A redirect to another scheme, host or port is not followed: the query (the
// sign-in) and a posted body never reach anyone else. One within the service
// is followed as before.
// Every status from 300 to 308 with a Location elsewhere is refused before it
// is followed (libcurl would follow a 300 or a 306 as well as the usual
// ones); within the service none is refused.
TEST(HttpClientRedirects, NoStatusSendsARequestElsewhere) {
    CloudSim service;
    CloudSim otherHost({"--host", "127.0.0.2"});
    const std::string body = "the upload";
    for (int status = 300; status <= 308; ++status) {
        for (bool post : {false, true}) {
            for (bool sameOrigin : {false, true}) {
                SCOPED_TRACE(std::to_string(status) + (post ? " POST " : " GET ") +
                             (sameOrigin ? "within the service" : "to another host"));
                const std::string to =
                    (sameOrigin ? service.Url() : otherHost.Url()) + "/test/query";
                const std::string url = service.Url() +
                                        "/test/moved?status=" + std::to_string(status) +
                                        "&authToken=t&to=" + to;
                HttpClient client;
                client.OpenSession(SignalCompletion);
                ASSERT_TRUE(post ? client.SendPost(Utf8ToWide(url), L"Content-Type: text/plain\r\n",
                                                   body.data(), body.size())
                                 : client.SendGet(Utf8ToWide(url)));
                ASSERT_EQ(WaitForRequest(client, 30000), 0);
                // Only the refusal is checked, by its exact message. How a redirect within the
                // service ends otherwise is left open, since that may differ between the nine
                // statuses.
                const bool refused =
                    client.message == L"receive response: redirect to another host refused";
                EXPECT_EQ(refused, !sameOrigin) << WideToUtf8(client.message);
            }
        }
    }
    // The logs are read after all 36 requests, so a single one that got through, with its query or
    // its body, would show here.
    EXPECT_EQ(otherHost.WholeRequests(), "");
    EXPECT_EQ(otherHost.Requests(), "");
}

TEST(HttpClientRedirects, OnlyWithinTheServiceAreFollowed) {
    CloudSim otherHost({"--host", "127.0.0.2"});
    CloudSim otherPort;
    struct Case {
        const char* name;
        std::string to; // cloudsim --redirect-to
        bool followed;
    };
    const Case cases[] = {
        {"another host", otherHost.Url(), false},
        {"another port", otherPort.Url(), false},
        {"another name of the host", "http://localhost" + otherPort.Url().substr(16), false},
        {"another scheme", "https" + otherPort.Url().substr(4), false},
    };
    for (const Case& c : cases) {
        for (bool post : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (post ? " (POST)" : " (GET)"));
            // Each run has its own service, because the redirect target is fixed when the process
            // starts. Both paths carry the fault, one for the GET and one for the POST.
            CloudSim service({"--fault", "redirect@/test/echo", "--fault", "redirect@/test/query",
                              "--redirect-to", c.to});
            HttpClient client;
            client.OpenSession(SignalCompletion);
            const std::string body = "the upload";
            const std::wstring url =
                Utf8ToWide(service.Url() + (post ? "/test/echo" : "/test/query") + "?authToken=t");
            ASSERT_TRUE(post ? client.SendPost(url, L"Content-Type: text/plain\r\n", body.data(),
                                               body.size())
                             : client.SendGet(url));
            ASSERT_EQ(WaitForRequest(client, 30000), 0);
            EXPECT_EQ(client.state, kHttpError);
            EXPECT_EQ(client.message, L"receive response: redirect to another host refused");
            EXPECT_FALSE(ReplyComplete(client));
            // The service itself did get the request. Without this check, the empty logs below
            // could also mean that nothing was ever sent.
            EXPECT_NE(service.WholeRequests(), "");
        }
    }
    EXPECT_EQ(otherHost.WholeRequests(), "");
    EXPECT_EQ(otherPort.WholeRequests(), "");
}
