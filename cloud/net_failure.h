// What a request to the service came to, named by what went wrong. It is
// decided here once, from the transfer itself, and every part of the program
// (the window, korvi-cli, watch, doctor) says it in the same words.
#pragma once

#include <string>

namespace korvi {

class HttpClient;

enum class NetFailure {
    None,            // a whole reply of "200 OK"
    TimedOut,        // no answer, or not all of it, within the time allowed
    RedirectRefused, // the service sent the request on to another host
    HttpStatus,      // an answer of another status (the outcome's status)
    UnusableReply,   // an answer not to be used: cut short, empty, too large, not JSON
    CannotConnect,   // no connection: refused, unreachable, a proxy that failed
    HostNotFound,    // the host's name did not resolve
    SecureFailed,    // the TLS handshake or the certificate failed
    BadAddress,      // no http(s) address
    Other,           // anything else libcurl reports (its words in detail)
};

struct NetOutcome {
    NetFailure failure = NetFailure::None;
    int status = 0;        // the HTTP status of the answer; 0 when none came
    int transferError = 0; // libcurl's code, 0 when the transfer itself ended well
    std::string detail;    // for the log: libcurl's words, or what was wrong with the reply

    bool Failed() const { return failure != NetFailure::None; }
};

// What the client's last request came to, once its doneEvent was set or its
// wait gave up (HttpClient::gaveUp). A whole "200 OK" with an empty body is
// an unusable reply: no reply of the service is empty.
NetOutcome OutcomeOf(const HttpClient& client);

// A whole answer that is still not what was asked for (why: for the log).
NetOutcome UnusableReply(int status, const std::string& why);

// The name logs and korvi-cli's JSON use: "time-out", "redirect-refused",
// "http-status", "unusable-reply", "cannot-connect", "host-not-found",
// "secure-connection", "bad-address", "other"; "" for none.
const char* NetFailureName(NetFailure failure);

// The user's words for a failure, in the program's language.
std::wstring NetFailureText(const NetOutcome& outcome);

// One line for the log: the name, the status and the detail.
std::string NetOutcomeForLog(const NetOutcome& outcome);

} // namespace korvi
