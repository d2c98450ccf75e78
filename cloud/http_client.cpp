#include "cloud/http_client.h"

#include "cloud/url_origin.h"
#include "shell/text.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <strings.h>
#include <vector>

namespace korvi {

// One request: everything the network thread writes lives here until the
// completion copies it into the client, so a cancelled request never touches
// the client again.
struct HttpClient::Transfer {
    std::string url;
    bool post = false;
    std::vector<std::string> headers;
    std::string body;
    long connectTimeoutMs = 0;
    long lowSpeedBytesPerSecond = 0;
    long lowSpeedMs = 0;
    bool reportProgress = false;
    long long maxBodyBytes = 0; // 0: no limit
    std::function<void(long long, long long)> onSendProgress;
    long long sentReported = 0; // the last count onSendProgress was told
    // Set by the owner under lock_ but read by the progress function without it, hence atomic.
    std::atomic<bool> cancelled{false};

    // The response (of the last hop when redirects are followed).
    bool sawStatusLine = false;
    int statusCode = 0;
    std::string statusText;
    std::string rawHeaders;
    std::string contentType;
    long long contentLength = -1;
    std::string data;
    bool tooLarge = false;   // stopped at maxBodyBytes
    bool statusSeen = false; // of the latest response
    bool bodyBegun = false;
    bool redirectRefused = false;
    CURLcode result = CURLE_OK;

    // Whether size body bytes in all go over the limit; marks the transfer.
    bool OverLimit(long long size) {
        if (maxBodyBytes > 0 && size > maxBodyBytes) tooLarge = true;
        return tooLarge;
    }
    // Whether the final reply's length, as libcurl read it, is over the limit.
    bool BodyTooLarge(CURL* c);
    // Forgets what an earlier hop brought.
    void StartResponse() {
        statusCode = 0;
        statusText.clear();
        rawHeaders.clear();
        contentType.clear();
        contentLength = -1;
        data.clear();
        statusSeen = false;
        bodyBegun = false;
    }
};

namespace {

// libcurl's global set-up has to be done before its other calls; call_once makes clients
// constructed at the same time on several threads wait for the one that does it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips line ends and blanks behind, blanks alone in front: " text/html\r\n" becomes "text/html",
// and a line of nothing but blanks becomes empty.
std::string TrimLine(std::string s) {
    while (!s.empty() &&
           (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t a = s.find_first_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a);
}

constexpr int kMaxRedirects = 10;

// The Content-Length libcurl read, -1 when there was none.
long long AnnouncedLength(CURL* c) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return static_cast<long long>(length);
}

// Whether the reply so far is a redirect, by libcurl's own reading of the
// status and the Location (whatever the line ends were); where it leads.
bool RedirectOf(CURL* c, std::string* to) {
    long code = 0;
    char* location = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code < 300 ||
        code >= 400)
        return false;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
        return false;
    if (to) *to = location;
    return true;
}

// Picks the error text in Complete, which asks it when no status line has arrived. A time-out
// counts as a connection error even if the request had already gone out.
bool ConnectionError(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
        return true;
    default:
        return false;
    }
}

} // namespace

HttpClient::HttpClient() {
    GlobalInit();
}

// The callback is cleared first, so a transfer finishing at this moment finds nothing to report
// to. The join then waits for a callback that is already running, as it still uses the client.
HttpClient::~HttpClient() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        callback_ = nullptr;
    }
    Cancel();
    JoinPrevious();
}

bool HttpClient::OpenSession(CompletionCallback callback) {
    std::lock_guard<std::mutex> guard(lock_);
    callback_ = callback;
    connectTimeoutMs_ = 0;
    lowSpeedBytesPerSecond_ = lowSpeedMs_ = 0;
    return true;
}

void HttpClient::SetConnectTimeout(long milliseconds) {
    connectTimeoutMs_ = milliseconds;
}

void HttpClient::SetLowSpeedLimit(long bytesPerSecond, long forMs) {
    lowSpeedBytesPerSecond_ = bytesPerSecond;
    lowSpeedMs_ = forMs;
}

// Just sets a mark, and does nothing when there is no transfer. libcurl sees it at its next
// progress call, so the thread may run on for a while. A callback already fetched under the lock
// can still arrive after this returns.
void HttpClient::Cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    if (current_) current_->cancelled = true;
}

void HttpClient::GiveUp(long afterMs) {
    Cancel();
    // The transfer never reports now: these are the client's alone.
    gaveUp = true;
    gaveUpAfterMs = afterMs;
}

void HttpClient::JoinPrevious() {
    // Joined before the lock is taken: the thread needs lock_ in Complete, so joining while
    // holding it would deadlock. After the join nothing else uses current_ and it can be deleted.
    // A callback must not start a request on its own client, as the network thread would then join
    // itself.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> guard(lock_);
    delete current_;
    current_ = nullptr;
}

bool HttpClient::SendGet(const std::wstring& url) {
    return Start(url, false, {}, nullptr, 0);
}

bool HttpClient::SendPost(const std::wstring& url, const std::wstring& header, const void* body,
                          size_t length) {
    return Start(url, true, header, body, length);
}

bool HttpClient::Start(const std::wstring& wideUrl, bool post, const std::wstring& header,
                       const void* data, size_t length) {
    // A request the caller gave up on is stopped first; its completion was
    // never reported, and a stale signal from any earlier one is dropped.
    Cancel();
    JoinPrevious();
    doneEvent.Reset();
    progressEvent.Reset();
    state = kHttpOk;
    message.clear();
    transferError = 0;
    statusCode = 0;
    statusOk = false;
    contentLength = -1;
    received = 0;
    bodyTooLarge = false;
    redirectRefused = false;
    gaveUp = false;
    gaveUpAfterMs = 0;
    contentType.clear();
    rawHeaders.clear();
    body.reset();

    auto transfer = std::make_unique<Transfer>();
    transfer->url = WideToUtf8(wideUrl);
    transfer->post = post;
    transfer->connectTimeoutMs = connectTimeoutMs_;
    transfer->lowSpeedBytesPerSecond = lowSpeedBytesPerSecond_;
    transfer->lowSpeedMs = lowSpeedMs_;
    transfer->reportProgress = reportProgress;
    transfer->maxBodyBytes = maxBodyBytes;
    if (post) transfer->onSendProgress = onSendProgress;

    auto fail = [this](CURLUcode code) {
        state = kHttpError;
        transferError = CURLE_URL_MALFORMAT;
        message =
            Utf8ToWide(FormatString("%s failed with error %d (%s)", WideToUtf8(lastStep).c_str(),
                                    static_cast<int>(code), curl_url_strerror(code)));
        auto finished = std::make_unique<Transfer>();
        finished->result = CURLE_URL_MALFORMAT;
        Complete(finished.get());
        return false;
    };

    lastStep = L"parse address";
    CURLU* parsed = curl_url();
    CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, transfer->url.c_str(), 0);
    char* scheme = nullptr;
    if (rc == CURLUE_OK) rc = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    bool httpScheme = rc == CURLUE_OK && scheme &&
                      (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0);
    curl_free(scheme);
    curl_url_cleanup(parsed);
    if (rc != CURLUE_OK || !httpScheme)
        return fail(rc != CURLUE_OK ? rc : CURLUE_UNSUPPORTED_SCHEME);
    if (post && (!data || length == 0)) return fail(CURLUE_BAD_HANDLE);
    if (post) {
        transfer->body.assign(static_cast<const char*>(data), length);
        std::string block = WideToUtf8(header);
        for (size_t start = 0; start < block.size();) {
            size_t end = block.find("\r\n", start);
            std::string line = block.substr(start, end == std::string::npos ? end : end - start);
            if (!line.empty()) transfer->headers.push_back(line);
            if (end == std::string::npos) break;
            start = end + 2;
        }
    }

    lastStep = L"start transfer";
    {
        std::lock_guard<std::mutex> guard(lock_);
        current_ = transfer.release();
    }
    try {
        thread_ = std::thread(&HttpClient::Run, this, current_);
    } catch (const std::system_error& e) {
        state = kHttpError;
        message =
            Utf8ToWide(FormatString("%s failed with error %d", "start transfer", e.code().value()));
        Complete(current_);
        return false;
    }
    return true;
}

bool HttpClient::Transfer::BodyTooLarge(CURL* c) {
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || RedirectOf(c, nullptr)) return tooLarge;
    return OverLimit(AnnouncedLength(c));
}

void HttpClient::ReportProgress(Transfer* t) {
    CompletionCallback callback;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Checked under the lock Cancel takes, so once Cancel has returned no further progress is
        // written into the client.
        if (t->cancelled || !t->reportProgress || !callback_) return;
        callback = callback_;
        state = kHttpData;
        message = L"data";
        contentLength = t->contentLength;
        received = static_cast<long long>(t->data.size());
    }
    // Called without the lock, because a callback that calls Cancel would otherwise deadlock.
    callback(*this);
}

void HttpClient::Run(Transfer* t) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* headerList = nullptr;
    for (const std::string& h : t->headers)
        headerList = curl_slist_append(headerList, h.c_str());
    if (t->post)
        headerList = curl_slist_append(headerList, "Expect:"); // no 100-continue round trip
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(headerList, curl_slist_free_all);

    if (!curl) {
        t->result = CURLE_FAILED_INIT;
        Complete(t);
        return;
    }
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (t->connectTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, t->connectTimeoutMs);
    if (t->lowSpeedBytesPerSecond > 0 && t->lowSpeedMs > 0) {
        // libcurl counts whole seconds.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, t->lowSpeedBytesPerSecond);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (t->lowSpeedMs + 999) / 1000));
    }
    if (headerList) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList);
    if (t->post) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, t->body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    }

    // What the callbacks see. Every decision reads libcurl's parsed values,
    // never the header lines, which libcurl accepts with CR LF or LF alone.
    struct Context {
        HttpClient* client;
        Transfer* transfer;
        CURL* curl;

        static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
            auto* ctx = static_cast<Context*>(user);
            Transfer* tr = ctx->transfer;
            std::string line(data, size * count);
            if (line.compare(0, 5, "HTTP/") == 0) {
                // A new response (an interim answer before the final one);
                // the status text is the one thing libcurl does not keep.
                tr->sawStatusLine = true;
                tr->statusSeen = true;
                tr->rawHeaders.clear();
                std::string status = TrimLine(line);
                size_t sp1 = status.find(' ');
                size_t sp2 = sp1 == std::string::npos ? sp1 : status.find(' ', sp1 + 1);
                tr->statusText = sp2 == std::string::npos ? "" : status.substr(sp2 + 1);
            }
            tr->rawHeaders += line;
            // A redirect elsewhere ends the request as soon as libcurl has
            // read its Location.
            std::string to;
            if (RedirectOf(ctx->curl, &to) && !SameOrigin(tr->url, to)) {
                tr->redirectRefused = true;
                return 0;
            }
            return size * count;
        }

        static size_t OnBody(char* data, size_t size, size_t count, void* user) {
            auto* ctx = static_cast<Context*>(user);
            Transfer* tr = ctx->transfer;
            const size_t n = size * count;
            if (!tr->bodyBegun) {
                tr->bodyBegun = true;
                // A redirect's own body is not wanted: the hop is decided
                // once the transfer stopped.
                if (RedirectOf(ctx->curl, nullptr)) return 0;
                // A body announced larger than the limit is not even begun.
                if (tr->BodyTooLarge(ctx->curl)) return 0;
                tr->contentLength = AnnouncedLength(ctx->curl);
                if (tr->contentLength >= 0)
                    ctx->client->ReportProgress(tr); // the first report carries the size
            }
            // One byte over the limit ends the transfer (a short count is an error).
            if (tr->OverLimit(static_cast<long long>(tr->data.size() + n))) return 0;
            tr->data.append(data, n);
            ctx->client->ReportProgress(tr);
            return n;
        }

        static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal,
                              curl_off_t ulnow) {
            auto* ctx = static_cast<Context*>(user);
            Transfer* tr = ctx->transfer;
            if (tr->cancelled) return 1; // stops a given-up request
            // A reply announced too large whose body has not come yet.
            if (tr->statusSeen && !tr->bodyBegun && tr->BodyTooLarge(ctx->curl)) return 1;
            // Each new count once; libcurl calls far more often than bytes go out.
            if (tr->onSendProgress && ultotal > 0 && ulnow > tr->sentReported) {
                tr->sentReported = ulnow;
                tr->onSendProgress(ulnow, ultotal);
            }
            return 0;
        }
    } context{this, t, c};
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Context::OnHeader);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Context::OnBody);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &context);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Context::OnProgress);

    // libcurl follows nothing itself: each hop is decided here on the status
    // and the address libcurl read from the reply, so one to another origin
    // is never sent, and an uploaded body goes nowhere but the service.
    std::string address = t->url;
    bool post = t->post;
    for (int hop = 0;; ++hop) {
        curl_easy_setopt(c, CURLOPT_URL, address.c_str());
        t->StartResponse();
        t->result = curl_easy_perform(c);
        std::string next;
        if (!RedirectOf(c, &next)) break;
        t->result = CURLE_OK; // the hop's body was dropped on purpose
        if (!SameOrigin(t->url, next)) {
            t->redirectRefused = true;
            t->result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (hop == kMaxRedirects) {
            t->result = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // What libcurl would do: a 301, 302 or 303 after a POST asks again
        // with a GET; a 307 or 308 posts the same body again.
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        if (post && (code == 301 || code == 302 || code == 303)) {
            post = false;
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        address = next;
    }
    if (t->sawStatusLine) {
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        t->statusCode = static_cast<int>(code);
        char* type = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            t->contentType = type;
        t->contentLength = AnnouncedLength(c);
        // A body announced too large that never came still is too large.
        if (t->result != CURLE_OK && !t->redirectRefused) t->BodyTooLarge(c);
    }
    if (t->result == CURLE_OK) ReportProgress(t); // the end of the body: no more bytes
    Complete(t);
}

void HttpClient::Complete(Transfer* t) {
    CompletionCallback callback;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (t->cancelled) return;
        if (t->sawStatusLine || t->result == CURLE_OK) {
            statusCode = t->statusCode;
            statusOk = t->statusText == "OK";
            contentType = Utf8ToWide(t->contentType);
            rawHeaders = Utf8ToWide(t->rawHeaders);
            contentLength = t->contentLength;
        }
        received = static_cast<long long>(t->data.size());
        bodyTooLarge = t->tooLarge;
        redirectRefused = t->redirectRefused;
        if (t->result == CURLE_OK) {
            body = t->data;
        } else if (state != kHttpError && t->redirectRefused) {
            // The address is left out: it may carry the sign-in.
            state = kHttpError;
            message = L"receive response: redirect to another host refused";
        } else if (state != kHttpError && t->tooLarge) {
            state = kHttpError;
            message = Utf8ToWide(
                FormatString("read data: the body is larger than %lld bytes", t->maxBodyBytes));
        } else if (state != kHttpError) {
            state = kHttpError;
            // Where it failed: before the server was reached, before its
            // answer, or in the body.
            const char* step = !t->sawStatusLine && ConnectionError(t->result) ? "send request"
                               : !t->sawStatusLine                             ? "receive response"
                                                                               : "read data";
            transferError = static_cast<int>(t->result);
            message =
                Utf8ToWide(FormatString("%s: error %d (%s)", step, static_cast<int>(t->result),
                                        curl_easy_strerror(t->result)));
        }
        lastStep = L"closed";
        if (state != kHttpError) {
            state = kHttpOk;
            message = L"ok";
        }
        callback = callback_;
        callback_ = nullptr; // reported once; set again for the next request
    }
    if (callback) callback(*this);
}

} // namespace korvi
