// One HTTP GET or POST at a time, asynchronously: Send returns at once, the
// transfer runs on a network thread of its own, and the completion callback
// (run on that thread) signals the caller, who then reads the results.
// Speaks HTTP/1.1 so the status text can be checked; TLS peers are verified.
#pragma once

#include "platform/event.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korvi {

class AsyncWinHttp;
using CompletionCallback = int (*)(AsyncWinHttp& client);

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; WOW64; Trident/6.0; LENW8)";
inline constexpr long kConnectTimeoutMs = 180000;

enum HttpState { kHttpOk = 0, kHttpError = 1, kHttpData = 2 };

class AsyncWinHttp {
public:
    AsyncWinHttp();
    // Cancels a running request without reporting it.
    virtual ~AsyncWinHttp();
    AsyncWinHttp(const AsyncWinHttp&) = delete;
    AsyncWinHttp& operator=(const AsyncWinHttp&) = delete;

    // Sets the completion callback (reported once per request, then cleared)
    // and starts a fresh session with the system's default time-outs.
    bool OpenSession(CompletionCallback callback);
    void SetConnectTimeout(long milliseconds);
    bool SendGet(const std::wstring& url);
    // header: extra request header lines, each ending in CR LF.
    bool SendPost(const std::wstring& url, const std::wstring& header, const void* body,
                  size_t length);
    // Gives up a request the caller no longer waits for: the transfer stops
    // and its completion is never reported, so it cannot end a later wait.
    void Cancel();

    // Results, valid once doneEvent was set.
    int state = kHttpOk;
    std::wstring message;
    int statusCode = 0;
    bool statusOk = false; // the status text is exactly "OK"
    std::wstring contentType;
    std::wstring rawHeaders;
    std::atomic<long long> contentLength{-1};
    std::atomic<long long> received{0};
    std::optional<std::string> body;
    bool reportProgress = false;
    std::wstring lastApi;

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
    std::mutex lock_; // callback_ and the running transfer
    Transfer* current_ = nullptr;
    std::thread thread_;
};

// Completion callbacks of the program's clients.
int SignalCompletion(AsyncWinHttp& client);      // sets doneEvent
int SignalProgress(AsyncWinHttp& client);        // progressEvent while data arrives
int SignalCompletionBrief(AsyncWinHttp& client); // sets doneEvent

// The process-wide clients.
AsyncWinHttp& MainHttpClient();
AsyncWinHttp& RomFileHttpClient();
AsyncWinHttp& RomInfoHttpClient();

// Waits for the client's doneEvent, or one of the extra events; the index of
// the one that ended the wait (0 done), -1 on time-out. A request whose
// waiter gives up is cancelled.
int WaitForRequest(AsyncWinHttp& client, long timeoutMs, Event* abort = nullptr);

} // namespace korvi
