#include "tools/cloudsim/content.h"
#include "tools/cloudsim/service.h"

#include <chrono>
#include <memory>
#include <thread>

namespace cloudsim {

void AddPageRoutes(Service& s) {
    auto page = [&s](const char* title) {
        return [&s, title](const httplib::Request& req, httplib::Response& res) {
            std::string body =
                Authorised(s, req)
                    ? std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
                          title + "</title></head><body><h1>" + title +
                          "</h1><a id=\"more\" href=\"/detail/more\" target=\"_blank\">更多</a>"
                          "</body></html>"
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
}

} // namespace cloudsim
