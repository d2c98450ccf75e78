/*
 * Holds the simulator's accounts and the shared means of answering, spoiling and logging requests.
 * Route handlers identify the session with AccountOf and send bodies through Content or Json,
 * which cut them short when the options ask for it. Requests other than POST pass through Record
 * and then Faulted before routing, while POST handlers have to make those calls themselves.
 * Handlers run on several server threads, so writes to the log files share one mutex.
 */
#include "tools/cloudsim/service.h"

#include "tools/cloudsim/content.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace cloudsim {

// o is a reference, so the caller's Options must outlive the Service. It is declared before
// accounts and therefore bound by the time the account list reads it. The command line's account
// is always index 0.
Service::Service(const Options& options)
    : o(options), accounts{{o.token, o.uid, o.userName, "13800000000", o.profileHeight, "68",
                            o.profileAge, 0, o.stepsValue}} {
    // Becomes index 1. Its 230 steps are 8000 below the first account's default of 8230.
    if (o.secondAccount)
        accounts.push_back({"korvi-second-token", "20017", "第二用户", "13900000000", "160", "52",
                            41, 1, "230", !o.secondNoProfile});
}

// With the defaults this gives "height":"175","weight":"68","age":30,"sex":0. No comma is added at
// either end, so a caller must place one only when the result is not empty. It takes no lock
// itself.
std::string ProfileOf(const Account& a) {
    if (!a.hasProfile) return {};
    return R"("height":")" + Escape(a.height) + R"(","weight":")" + Escape(a.weight) +
           R"(","age":)" + std::to_string(a.age) + R"(,"sex":)" + std::to_string(a.sex);
}

// Token and uid must belong to the same account: the first one's token with uid 20017 yields -1. A
// missing parameter reads as an empty string, so a request without appType is refused too.
int AccountOf(const Service& s, const httplib::Request& req) {
    const Options& o = s.o;
    if (o.invalidToken || req.get_param_value("appType") != "1" ||
        req.get_param_value("socialType") != "mobile")
        return -1;
    for (size_t i = 0; i < s.accounts.size(); ++i)
        if (req.get_param_value("authToken") == s.accounts[i].token &&
            req.get_param_value("socialId") == s.accounts[i].uid)
            return static_cast<int>(i);
    return -1;
}

// The provider runs after the handler has returned, so it shares ownership of a copy of the body.
// For 27 bytes, the first call sends 13; the next arrives with offset 13 and returns false, which
// makes httplib close the connection.
void Cut(httplib::Response& res, const std::string& body, const char* type) {
    auto shared = std::make_shared<std::string>(body);
    res.set_content_provider(shared->size(), type,
                             [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                 const size_t half = shared->size() / 2;
                                 if (offset >= half) return false; // drop the connection
                                 sink.write(shared->data() + offset, half - offset);
                                 return true;
                             });
}

void Content(const Service& s, httplib::Response& res, const std::string& body, const char* type) {
    if (s.o.cutReplies)
        Cut(res, body, type);
    else
        res.set_content(body, type);
}

void Json(const Service& s, httplib::Response& res, const std::string& body) {
    Content(s, res, body, "application/json;charset=UTF-8");
}

void Record(Service& s, const httplib::Request& req) {
    const Options& o = s.o;
    if (o.requestLog.empty()) return;
    std::string entry = "=== " + req.method + " " + req.target + "\n";
    for (const auto& [name, value] : req.headers)
        entry += name + ": " + value + "\n";
    entry += "\n" + req.body;
    for (const auto& [name, part] : req.files)
        entry += "\n--- part " + name + " " + part.filename + " " + part.content_type + "\n" +
                 part.content;
    entry += "\n";
    // The entry is built before locking and written in one go, so entries from parallel requests
    // don't mix.
    std::lock_guard<std::mutex> guard(s.logLock);
    std::ofstream(o.requestLog, std::ios::app | std::ios::binary) << entry;
}

bool Faulted(const Service& s, const httplib::Request& req, httplib::Response& res,
             const std::string& okBody) {
    const Options& o = s.o;
    // The path is compared whole and without the query; the first match in command-line order
    // wins.
    auto fault = std::find_if(o.faults.begin(), o.faults.end(),
                              [&](const Fault& f) { return f.path.empty() || f.path == req.path; });
    if (fault == o.faults.end()) return false;
    const std::string& kind = fault->kind;
    if (kind == "500" || kind == "503") {
        res.status = std::stoi(kind);
        if (kind == "503") res.set_header("Retry-After", "1");
        res.set_content("<html><body><h1>" + kind + " Server Error</h1></body></html>",
                        "text/html");
    } else if (kind == "404") {
        res.status = 404;
        res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    } else if (kind == "silent") {
        // Not a byte, until the service stops (or long after any client
        // gave up).
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        // This blocks a server thread, and stopping the server waits for its threads, hence the
        // short sleeps between looks at stopping.
        while (!s.stopping && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res.status = 503;
    } else if (kind == "drip") {
        // A byte at a time, never the whole announced length; it stops
        // when the client goes.
        res.set_content_provider(okBody.size() + (1 << 20), "application/json;charset=UTF-8",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     // At 20 bytes a second, the extra 1 MiB alone would take over
                                     // 14 hours.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     return sink.write(" ", 1);
                                 });
    } else if (kind == "cut") {
        Cut(res, okBody, "application/json;charset=UTF-8");
    } else if (kind == "hang") {
        // Nothing comes after the headers until the service stops.
        res.set_content_provider(okBody.size(), "application/json;charset=UTF-8",
                                 [](size_t, size_t, httplib::DataSink&) {
                                     // Returning true with nothing written makes httplib call
                                     // again at once; the sleep keeps that from spinning.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     return true;
                                 });
    } else if (kind == "not-json") {
        res.set_content("<html><head><title>korvi</title></head><body>维护中</body></html>",
                        "text/html; charset=utf-8");
    } else if (kind == "huge") {
        auto padded = std::make_shared<std::string>("{\"pad\":\"");
        padded->append(kHugeReplyBytes, 'x');
        padded->append("\",");
        // Drops okBody's opening brace so its members follow the padding: {"a":1} ends up as
        // {"pad":"xx...","a":1}. okBody must therefore be a JSON object.
        padded->append(okBody.empty() ? std::string("}") : okBody.substr(1));
        res.set_content_provider(padded->size(), "application/json;charset=UTF-8",
                                 [padded](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(padded->data() + offset,
                                                       std::min<size_t>(length, 65536));
                                 });
    } else if (kind == "empty") {
        res.set_content("", "application/json;charset=UTF-8");
    } else { // redirect
        // Status 307 makes the client repeat the same method and body, and target includes the
        // query.
        res.set_redirect(o.redirectTo + req.target, 307);
    }
    return true;
}

void AddServiceLog(Service& s) {
    s.server.set_logger([&s](const httplib::Request& req, const httplib::Response& res) {
        if (s.o.log.empty()) return;
        std::lock_guard<std::mutex> guard(s.logLock);
        std::ofstream(s.o.log, std::ios::app)
            << req.method << " " << req.target << " " << res.status << "\n";
    });
    // Requests other than POST are recorded and spoilt before they are
    // routed (their bodies are recorded by their handlers).
    s.server.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        // httplib has not read the body at this point, so recording a POST here would lose it.
        if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
        Record(s, req);
        // The route's own reply is not known yet, so the fault spoils this generic success reply
        // instead.
        return Faulted(s, req, res, R"({"success":"true","obj":[]})")
                   ? httplib::Server::HandlerResponse::Handled
                   : httplib::Server::HandlerResponse::Unhandled;
    });
}

} // namespace cloudsim
