#include "tools/cloudsim/content.h"
#include "tools/cloudsim/service.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace cloudsim {

namespace {

// An address with "SERVER" replaced by the service's own base and "OTHER" by
// the same service under another name (localhost: another origin).
std::string Placed(const Service& s, std::string address) {
    const std::string other = "http://localhost" + s.base.substr(s.base.rfind(':'));
    for (const auto& [word, by] : {std::pair<std::string, std::string>{"SERVER", s.base},
                                   std::pair<std::string, std::string>{"OTHER", other}})
        for (size_t at = address.find(word); at != std::string::npos;
             at = address.find(word, at + by.size()))
            address.replace(at, word.size(), by);
    return address;
}

// Text inside a double-quoted attribute.
std::string Attribute(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '"'   ? std::string("&quot;")
               : c == '&' ? std::string("&amp;")
                          : std::string(1, c);
    return out;
}

// Text inside a script's single-quoted string (and inside an attribute).
std::string ScriptText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\'' || c == '\\' || c == '<' || c == '"' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The sign-in query of the request, as the service writes it into the links
// of the pages it makes for that session.
std::string SessionQuery(const httplib::Request& req) {
    std::string query;
    for (const char* name : {"appType", "authToken", "socialType", "socialId"})
        if (req.has_param(name))
            query += (query.empty() ? "?" : "&") + std::string(name) + "=" +
                     httplib::detail::encode_query_param(req.get_param_value(name));
    return query;
}

} // namespace

void AddPageRoutes(Service& s) {
    auto page = [&s](const char* title) {
        return [&s, title](const httplib::Request& req, httplib::Response& res) {
            const std::string frame =
                s.o.pageFrame.empty() ? std::string()
                                      : "<iframe id=\"frame\" width=\"600\" height=\"400\" src=\"" +
                                            Attribute(Placed(s, s.o.pageFrame)) + "\"></iframe>";
            std::string body =
                Authorised(s, req)
                    ? std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
                          title + "</title></head><body><h1>" + title +
                          "</h1><a id=\"more\" href=\"/detail/more" + SessionQuery(req) +
                          "\" target=\"_blank\">更多</a>" + frame + "</body></html>"
                    : "<!DOCTYPE html><html><head><script>location.href='yoki://InvalidToken';"
                      "</script></head><body></body></html>";
            res.set_content(body, "text/html; charset=utf-8");
            if (!s.o.pageCacheControl.empty())
                res.set_header("Cache-Control", s.o.pageCacheControl);
        };
    };
    s.server.Get("/health/all", page("健康"));
    s.server.Get("/rank/community", page("社区"));
    s.server.Get(R"(/(detail|tips)/.*)", page("详情"));

    // A page (an ad, an embed) that asks for what "to" names (repeatable, in
    // order; SERVER and OTHER placed as above) in the way "how" says: auto
    // opens windows as it loads (and then asks its own origin for
    // /test/query?opened=N, N the windows it was given), click and link when the user clicks
    // anywhere on it (a script's window.open, a link to a new window), top
    // sends the window's top page there on a click, autotop as it loads.
    s.server.Get("/test/popup", [&s](const httplib::Request& req, httplib::Response& res) {
        const std::string how = req.get_param_value("how");
        std::string targets;
        const size_t count = req.get_param_value_count("to");
        for (size_t i = 0; i < count; ++i)
            targets += (i ? ",'" : "'") + ScriptText(Placed(s, req.get_param_value("to", i))) + "'";
        const std::string cover = "style=\"position:fixed;left:0;top:0;width:100%;height:100%\"";
        std::string head = "<script>var to = [" + targets + "];</script>", body;
        if (how == "auto")
            // Then says how many windows the engine gave it, to its own origin.
            head += "<script>var opened = 0; to.forEach(function (a) { if (window.open(a)) "
                    "++opened; }); new Image().src = '/test/query?opened=' + opened;</script>";
        else if (how == "autotop")
            head += "<script>top.location.href = to[0];</script>";
        else if (how == "click")
            body = "<button id=\"go\" " + cover +
                   " onclick=\"to.forEach(function (a) { window.open(a); })\">打开</button>";
        else if (how == "link")
            body = "<a id=\"go\" " + cover + " target=\"_blank\" href=\"" +
                   (count ? Attribute(Placed(s, req.get_param_value("to"))) : std::string()) +
                   "\">打开</a>";
        else if (how == "top")
            body = "<button id=\"go\" " + cover +
                   " onclick=\"top.location.href = to[0]\">打开</button>";
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>popup</title>" +
                            head + "</head><body>" + body + "</body></html>",
                        "text/html; charset=utf-8");
    });
}

} // namespace cloudsim
