#include "cloud/net_failure.h"

#include "cloud/http_client.h"
#include "platform/unicode.h"
#include "shell/text.h"
#include "shell/user_texts.h"

#include <curl/curl.h>

namespace korvi {

namespace {

NetOutcome Outcome(NetFailure failure, int status, int code, std::string detail) {
    NetOutcome outcome;
    outcome.failure = failure;
    outcome.status = status;
    outcome.transferError = code;
    outcome.detail = std::move(detail);
    return outcome;
}

// A transfer libcurl ended with code before any answer could be used.
NetFailure FailureOfCode(int code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: // a connect or low-speed limit
        return NetFailure::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return NetFailure::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return NetFailure::CannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
        return NetFailure::SecureFailed;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return NetFailure::BadAddress;
    case CURLE_GOT_NOTHING: // connected, and the connection closed without a word
        return NetFailure::UnusableReply;
    default:
        return NetFailure::Other;
    }
}

std::string CurlWords(int code) {
    return curl_easy_strerror(static_cast<CURLcode>(code));
}

} // namespace

NetOutcome OutcomeOf(const HttpClient& client) {
    const int status = client.statusCode;
    if (client.gaveUp)
        return Outcome(NetFailure::TimedOut, status, 0,
                       FormatString("no whole answer within %.1f s",
                                    static_cast<double>(client.gaveUpAfterMs) / 1000));
    if (client.redirectRefused)
        return Outcome(NetFailure::RedirectRefused, status, 0, "redirect to another host refused");
    if (client.bodyTooLarge)
        return Outcome(NetFailure::UnusableReply, status, client.transferError,
                       WideToUtf8(client.message));
    if (client.state == kHttpError) {
        const int code = client.transferError;
        const std::string words = code ? CurlWords(code) : WideToUtf8(client.message);
        if (code == CURLE_OPERATION_TIMEDOUT)
            return Outcome(NetFailure::TimedOut, status, code, words);
        // An answer that began and then broke off: its status says more
        // than the break when it is no success.
        if (status > 0 && status != 200)
            return Outcome(NetFailure::HttpStatus, status, code, words);
        if (status > 0)
            return Outcome(NetFailure::UnusableReply, status, code, "cut short: " + words);
        return Outcome(code ? FailureOfCode(code) : NetFailure::Other, 0, code, words);
    }
    if (status != 200) return Outcome(NetFailure::HttpStatus, status, 0, "");
    if (!client.statusOk)
        return Outcome(NetFailure::UnusableReply, status, 0, "the status text is not \"OK\"");
    const long long announced = client.contentLength;
    const long long size = client.body ? static_cast<long long>(client.body->size()) : 0;
    if (announced >= 0 && announced != size)
        return Outcome(NetFailure::UnusableReply, status, 0,
                       FormatString("cut short: %lld of %lld bytes", size, announced));
    if (size == 0) return Outcome(NetFailure::UnusableReply, status, 0, "empty");
    return Outcome(NetFailure::None, status, 0, "");
}

NetOutcome UnusableReply(int status, const std::string& why) {
    return Outcome(NetFailure::UnusableReply, status, 0, why);
}

const char* NetFailureName(NetFailure failure) {
    switch (failure) {
    case NetFailure::None:
        return "";
    case NetFailure::TimedOut:
        return "time-out";
    case NetFailure::RedirectRefused:
        return "redirect-refused";
    case NetFailure::HttpStatus:
        return "http-status";
    case NetFailure::UnusableReply:
        return "unusable-reply";
    case NetFailure::CannotConnect:
        return "cannot-connect";
    case NetFailure::HostNotFound:
        return "host-not-found";
    case NetFailure::SecureFailed:
        return "secure-connection";
    case NetFailure::BadAddress:
        return "bad-address";
    case NetFailure::Other:
        return "other";
    }
    return "other";
}

std::wstring NetFailureText(const NetOutcome& outcome) {
    switch (outcome.failure) {
    case NetFailure::None:
        return {};
    case NetFailure::TimedOut:
        return Text(TextId::NetTimedOut);
    case NetFailure::RedirectRefused:
        return Text(TextId::NetRedirectRefused);
    case NetFailure::HttpStatus:
        return FormatText(TextId::NetHttpStatus, {std::to_wstring(outcome.status)});
    case NetFailure::UnusableReply:
        return Text(TextId::NetUnusableReply);
    case NetFailure::CannotConnect:
        return Text(TextId::NetCannotConnect);
    case NetFailure::HostNotFound:
        return Text(TextId::NetHostNotFound);
    case NetFailure::SecureFailed:
        return Text(TextId::NetSecureFailed);
    case NetFailure::BadAddress:
        return Text(TextId::NetBadAddress);
    case NetFailure::Other:
        break;
    }
    return FormatText(TextId::NetOtherFailure, {Utf8ToWide(outcome.detail)});
}

std::string NetOutcomeForLog(const NetOutcome& outcome) {
    if (!outcome.Failed()) return "ok";
    std::string line = NetFailureName(outcome.failure);
    if (outcome.status > 0) line += " (HTTP " + std::to_string(outcome.status) + ")";
    if (!outcome.detail.empty()) line += ": " + outcome.detail;
    return line;
}

} // namespace korvi
