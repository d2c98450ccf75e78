// cloudsim's command line: what the stand-in service is to do, and how its
// replies go wrong.
#pragma once

#include <string>
#include <vector>

namespace cloudsim {

// A fault of the service: how the replies on path (every path when empty)
// go wrong.
struct Fault {
    std::string kind;
    std::string path;
};

struct Options {
    int port = 0;
    std::string token = "korvi-test-token";
    std::string uid = "10086";
    std::string userName = "测试用户";
    bool invalidToken = false; // every token is refused
    int homeError = 0;         // answer the home summary with this errorCode
    bool uploadFails = false;
    std::vector<std::string> uploadExtraNames; // names the reply adds
    std::string uploadDir;                     // where received files are kept
    std::string uploadLog;           // every received file, a line each: device, name, size, digest
    std::string stepsValue = "8230"; // the home summary's first value, as JSON string text
    std::string log;                 // every request, one a line
    int romVersion = 41;             // as users see it
    bool cutReplies = false;         // replies announce their length, then the connection drops
    int uploadDelayMs = 0;           // the upload's answer comes this late
    std::string loginReply = "ok";   // what the login page hands over: ok, error, no-token
    bool loginAtOnce = false;        // the page hands it over while it is still loading
    bool loginElsewhere = false;     // the reply comes from a page of another origin
    bool loginRewrite = false;       // the page rewrites its document (document.open) once loaded
    std::string profileHeight = "175";
    int profileAge = 30;           // the first account's "age" and "showAge"
    std::string profileHold;       // while this file exists, the profile's answer waits
    bool secondAccount = false;    // a second account signs in on the same page
    bool secondNoProfile = false;  // the second account's service holds no profile yet
    std::string romInfo = "ok";    // what /getRomUrl answers (see the usage text)
    std::string romPackage = "ok"; // what /rom/korvi_N.zip holds (see the usage text)
    std::string host = "127.0.0.1";
    std::vector<Fault> faults;
    std::string redirectTo;       // where the "redirect" fault sends the client
    std::string requestLog;       // every request whole: method, target, headers, body
    std::string pageCacheControl; // the web pages' Cache-Control header; none when empty
    std::string pageFrame;        // an address the web pages hold in a frame
    std::string headUrl;          // the accounts' picture; this service's /head.png when empty
};

const char* const kRomInfos[] = {"ok", "no-url", "other-hardware", "bad-version", "other-host"};
const char* const kRomPackages[] = {"ok",        "largest", "climb",        "absolute", "symlink",
                                    "oversized", "small",   "text-and-BIN", "not-zip",  "huge"};

// Fills o from the command line; false (after the usage on standard error)
// when it does not parse.
bool ParseOptions(int argc, char** argv, Options& o);

} // namespace cloudsim
