// The stand-in service's state and the pieces every route answers with: the
// accounts, the request logs, and the faults the command line set.
#pragma once

#include "tools/cloudsim/options.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace cloudsim {

// One account of the service: who it is and the profile it keeps.
struct Account {
    std::string token;
    std::string uid;
    std::string userName;
    std::string phone; // the number its login page form holds
    std::string height;
    std::string weight;
    int age = 30; // "age" and "showAge" as the service sends them: an age or a year
    int sex = 0;
    std::string steps;      // the home summary's step count, which tells the accounts apart
    bool hasProfile = true; // false: none yet (a new account), until one is sent
};

struct Service {
    explicit Service(const Options& options);

    const Options& o;
    httplib::Server server;
    std::string base; // "http://host:port", once bound
    std::mutex logLock;
    // The accounts, and what /UserProfiles changes of them (under accountLock).
    std::vector<Account> accounts;
    std::mutex accountLock;
    // Set when the service is told to stop: a reply that holds back ends.
    std::atomic<bool> stopping{false};
};

// The profile's members of a reply, as JSON text without braces; empty for
// an account without a profile.
std::string ProfileOf(const Account& a);
// The account whose session the request carries; none (-1) when refused.
int AccountOf(const Service& s, const httplib::Request& req);
inline bool Authorised(const Service& s, const httplib::Request& req) {
    return AccountOf(s, req) >= 0;
}
// A reply whose connection drops halfway: the status line and the whole
// length go out, then half the body, then nothing.
void Cut(httplib::Response& res, const std::string& body, const char* type);
// The body, cut as above with --cut-replies.
void Content(const Service& s, httplib::Response& res, const std::string& body, const char* type);
void Json(const Service& s, httplib::Response& res, const std::string& body);
// The whole request, before it is answered (so a reply that never ends does
// not hold it back).
void Record(Service& s, const httplib::Request& req);
// Answers with the fault set for the request's path, if any; okBody is the
// reply it spoils. False when no fault applies.
bool Faulted(const Service& s, const httplib::Request& req, httplib::Response& res,
             const std::string& okBody);

// The routes, by what they serve.
void AddServiceLog(Service& s);
void AddAccountRoutes(Service& s); // login, sign-out, home summary, profile
void AddFileRoutes(Service& s);    // upload, ROM, head image
void AddPageRoutes(Service& s);    // the web pages
void AddTestRoutes(Service& s);    // pieces of replies for the client's own tests

} // namespace cloudsim
