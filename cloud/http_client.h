// One HTTP GET or POST at a time, on libcurl: Send returns at once, the
// transfer runs on a network thread of its own, and the completion callback
// (run on that thread) signals the caller, who then reads the results.
// Speaks HTTP/1.1 so the status text can be checked; TLS peers are verified.
// Redirects are followed on the same scheme, host and port only: one to
// anywhere else fails the request, so the sign-in in its query and an
// uploaded body never leave the service. libcurl follows nothing itself:
// whether a reply redirects, and where, is libcurl's own reading of it (it
// takes header lines ended in LF alone as well as in CR LF), and each hop
// within the service is asked by the client.
// A client belongs to one thread: every request of the program uses a client
// of its own, none is shared.
#pragma once

#include "platform/event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korvi {

class HttpClient;
using CompletionCallback = int (*)(HttpClient& client);

inline constexpr const char* kUserAgent = "korvi/0.1 (Linux)";
inline constexpr long kConnectTimeoutMs = 180000;

enum HttpState { kHttpOk = 0, kHttpError = 1, kHttpData = 2 };

class HttpClient {
public:
    HttpClient();
    // Cancels a running request without reporting it.
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sets the completion callback (reported once per request, then cleared)
    // and starts a fresh session with the system's default time-outs.
    bool OpenSession(CompletionCallback callback);
    void SetConnectTimeout(long milliseconds);
    // A reply slower than bytesPerSecond for forMs on end is given up: the
    // transfer fails with libcurl's time-out. Read when a request starts.
    void SetLowSpeedLimit(long bytesPerSecond, long forMs);
    bool SendGet(const std::wstring& url);
    // header: extra request header lines, each ending in CR LF.
    bool SendPost(const std::wstring& url, const std::wstring& header, const void* body,
                  size_t length);
    // Gives up a request the caller no longer waits for: the transfer stops
    // and its completion is never reported, so it cannot end a later wait.
    void Cancel();
    // Cancels a request whose waiter waited afterMs for it in vain: its
    // outcome is a time-out (gaveUp).
    void GiveUp(long afterMs);

    // Results, valid once doneEvent was set.
    int state = kHttpOk;
    std::wstring message;
    int transferError = 0; // libcurl's code when the transfer failed, else 0
    int statusCode = 0;
    bool statusOk = false; // the status text is exactly "OK"
    std::wstring contentType;
    std::wstring rawHeaders;
    std::atomic<long long> contentLength{-1};
    std::atomic<long long> received{0};
    std::optional<std::string> body;
    bool reportProgress = false;
    // Called on the network thread as a POST's body goes out: bytes sent so
    // far and the body's size; read when a request starts, may be empty.
    std::function<void(long long sent, long long total)> onSendProgress;
    // The most body bytes a request may bring, 0 for no limit; read when a
    // request starts. A larger body (or Content-Length) stops the transfer,
    // which then fails with bodyTooLarge set.
    long long maxBodyBytes = 0;
    bool bodyTooLarge = false;
    bool redirectRefused = false; // the reply sent the request to another origin
    bool gaveUp = false;          // its waiter stopped waiting (GiveUp), after gaveUpAfterMs
    long gaveUpAfterMs = 0;
    std::wstring lastStep; // what the client did last; prefix of the error texts

    Event doneEvent;
    Event progressEvent;

private:
    struct Transfer;
    bool Start(const std::wstring& url, bool post, const std::wstring& header, const void* data,
               size_t length);
    void Run(Transfer* transfer);
    void Complete(Transfer* transfer);
    void ReportProgress(Transfer* transfer);
    void JoinPrevious();

    CompletionCallback callback_ = nullptr;
    long connectTimeoutMs_ = 0;
    long lowSpeedBytesPerSecond_ = 0;
    long lowSpeedMs_ = 0;
    std::mutex lock_; // callback_ and the running transfer
    Transfer* current_ = nullptr;
    std::thread thread_;
};

// Completion callbacks.
int SignalCompletion(HttpClient& client); // sets doneEvent
int SignalProgress(HttpClient& client);   // progressEvent while data arrives, then doneEvent

// True when the request succeeded and its whole body arrived: status 200 with
// the text "OK", no transfer error, and as many bytes as Content-Length said.
bool ReplyComplete(const HttpClient& client);

// Waits for the client's doneEvent, or one of the extra events; the index of
// the one that ended the wait (0 done), -1 on time-out. A request whose
// waiter gives up is cancelled; on time-out, its outcome is a time-out.
int WaitForRequest(HttpClient& client, long timeoutMs, Event* abort = nullptr);

} // namespace korvi
