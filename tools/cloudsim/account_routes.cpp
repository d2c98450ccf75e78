#include "tools/cloudsim/content.h"
#include "tools/cloudsim/service.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

namespace cloudsim {

namespace {

// Where the accounts' picture is.
std::string HeadUrl(const Service& s) {
    return s.o.headUrl.empty() ? s.base + "/head.png" : s.o.headUrl;
}

std::string LoginReply(const Service& s, const Account& a) {
    // An account without a profile has none of its members.
    const std::string profile = a.hasProfile ? R"(,"showAge":)" + std::to_string(a.age) +
                                                   R"(,"sex":)" + std::to_string(a.sex) +
                                                   R"(,"weight":")" + Escape(a.weight) +
                                                   R"(","height":")" + Escape(a.height) + R"(")"
                                             : std::string();
    return R"({"success":"true","obj":{"uinfos":{"authToken":")" + Escape(a.token) +
           R"(","username":")" + Escape(a.userName) + R"(","uid":")" + a.uid + R"(","headurl":")" +
           Escape(HeadUrl(s)) + R"(")" + profile + "}}}";
}

// The login page: a form that hands the service's reply to the program
// through "AppCall" when it is sent.
std::string LoginPage(Service& s) {
    std::lock_guard<std::mutex> guard(s.accountLock);
    // The reply of each account, by the phone number the form holds.
    std::string replies;
    for (const Account& a : s.accounts) {
        std::string reply = LoginReply(s, a);
        if (s.o.loginReply == "error")
            reply = R"({"success":"false","errorMsg":"WrongCode","errorCode":1001})";
        else if (s.o.loginReply == "no-token")
            reply = R"({"success":"true","obj":{"uinfos":{"username":")" + Escape(a.userName) +
                    R"(","uid":")" + a.uid + R"("}}})";
        replies += (replies.empty() ? "'" : ",'") + a.phone + "':'" + Escape(reply) + "'";
    }
    const std::string form =
        "<form id=\"login\" onsubmit=\"AppCall(replyFor(this.phone.value)); return false;\">"
        "<input name=\"phone\" value=\"" +
        s.accounts[0].phone +
        "\"><input type=\"password\" name=\"code\">"
        "<button id=\"submit\" type=\"submit\">登录</button></form>";
    // Rewritten: the loaded page throws its document away and writes the
    // form into a new one (the script's globals stay with the window).
    const std::string rewrite =
        "addEventListener('load', function () { setTimeout(function () {"
        " document.open(); document.write(\"<!DOCTYPE html><html><head><meta charset='utf-8'>"
        "<title>korvi 登录</title></head><body>\" + form + \"</body></html>\");"
        " document.close(); }, 0); });";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>korvi 登录</title></head>"
           "<body>" +
           (s.o.loginRewrite ? std::string() : form) + "<script>var replies = {" + replies +
           "};"
           "function replyFor(phone) { return replies[phone] || replies['" +
           s.accounts[0].phone + "']; }" + (s.o.loginAtOnce ? "AppCall(replyFor(''));" : "") +
           (s.o.loginRewrite ? "var form = '" + Escape(form) + "';" + rewrite : "") +
           "</script></body></html>";
}

} // namespace

void AddAccountRoutes(Service& s) {
    s.server.Get("/login", [&s](const httplib::Request&, httplib::Response& res) {
        if (s.o.loginElsewhere) {
            // The same service under another name is another origin.
            const std::string other = "http://localhost" + s.base.substr(s.base.rfind(':'));
            res.set_content("<!DOCTYPE html><html><head><script>location.href='" + other +
                                "/login-elsewhere';</script></head><body></body></html>",
                            "text/html; charset=utf-8");
            return;
        }
        res.set_content(LoginPage(s), "text/html; charset=utf-8");
    });
    s.server.Get("/login-elsewhere", [&s](const httplib::Request&, httplib::Response& res) {
        res.set_content(LoginPage(s), "text/html; charset=utf-8");
    });
    s.server.Get("/LoginOut", [&s](const httplib::Request& req, httplib::Response& res) {
        Json(s, res,
             Authorised(s, req)
                 ? R"({"success":"true"})"
                 : R"({"success":"false","errorMsg":"InvalidToken","errorCode":1025})");
    });
    s.server.Get("/getJsonAppHome", [&s](const httplib::Request& req, httplib::Response& res) {
        const int account = AccountOf(s, req);
        if (account < 0 || s.o.homeError) {
            int code = s.o.homeError ? s.o.homeError : 1025;
            Json(s, res, R"({"success":"false","errorCode":)" + std::to_string(code) + "}");
            return;
        }
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char sync[32];
        std::strftime(sync, sizeof sync, "%Y-%m-%d %H:%M:%S", &local);
        Json(
            s, res,
            R"({"success":"true","errorCode":0,"obj":{)"
            R"("ball1":{"title":"步数","url":"/detail/step","value":"8000"},)"
            R"("rows":[)"
            R"({"title":"步数","description":"记录每天运动量","value":")" +
                s.accounts[account].steps + R"(","unit":"步","url":")" + s.base +
                R"(/detail/step","iconState":82,"type":1},)"
                R"({"title":"水份","description":"24小时水份趋势","value":"61","unit":"%","url":")" +
                s.base +
                R"(/detail/water","iconState":0,"type":2},)"
                R"({"title":"心率","description":"记下你心动瞬间","value":"72","unit":"bpm","url":")" +
                s.base +
                R"(/detail/heart","iconState":0,"type":3},)"
                R"({"title":"睡眠","description":"记录你所有美梦","value":"7.5","unit":"小时","url":")" +
                s.base +
                R"(/detail/sleep","iconState":0,"type":4},)"
                R"({"title":"情绪","description":"记下情绪波动","value":"平静","unit":"","url":")" +
                s.base +
                R"(/detail/mood","iconState":0,"type":5}],)"
                R"("syncTime":")" +
                sync +
                R"(",)"
                R"("tips":[{"title":"今天走得不错，继续保持！","url":")" +
                s.base + R"(/tips/1"},{"title":"second","url":"/tips/2"}]}})");
    });
    s.server.Get("/getUserProfiles", [&s](const httplib::Request& req, httplib::Response& res) {
        const int account = AccountOf(s, req);
        if (account < 0) {
            Json(s, res, R"({"success":"false","errorCode":1025})");
            return;
        }
        // The reply as it stands when asked, however late it comes.
        std::string body;
        {
            std::lock_guard<std::mutex> guard(s.accountLock);
            const Account& a = s.accounts[account];
            const std::string profile = ProfileOf(a);
            body = R"({"success":"true","obj":{)" + (profile.empty() ? "" : profile + ",") +
                   R"("headurl":")" + Escape(HeadUrl(s)) + R"(","username":")" +
                   Escape(a.userName) + R"("}})";
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!s.o.profileHold.empty() && std::ifstream(s.o.profileHold) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Json(s, res, body);
    });
    s.server.Get("/UserProfiles", [&s](const httplib::Request& req, httplib::Response& res) {
        const int account = AccountOf(s, req);
        if (account < 0) {
            Json(s, res, R"({"success":"false","errorCode":1025})");
            return;
        }
        std::lock_guard<std::mutex> guard(s.accountLock);
        Account& a = s.accounts[account];
        a.hasProfile = true; // from now on the service holds what it was sent
        a.height = req.get_param_value("height");
        a.weight = req.get_param_value("weight");
        a.sex = std::atoi(req.get_param_value("sex").c_str());
        // The service keeps an age; without a birth year it keeps the one it has.
        const std::string year = req.get_param_value("birthYear");
        if (!year.empty() && year.find_first_not_of("0123456789") == std::string::npos) {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            a.age = local.tm_year + 1900 - std::atoi(year.c_str());
        }
        Json(s, res, R"({"success":"true","obj":{)" + ProfileOf(a) + "}}");
    });
}

} // namespace cloudsim
