/*
 * Registers small replies under /test that a client can be tried against: bodies cut into chunks,
 * large streams, chosen statuses, redirects, a slow answer. The handlers take their settings from
 * the query string and keep nothing between requests; what lasts is the Service, where the echo
 * route and a POST to the moved route record what came in. Streamed bodies are written by
 * callbacks after the handler has returned. The redirect route leads to the query route, whose
 * body then shows that the redirect was followed.
 */
#include "tools/cloudsim/content.h"
#include "tools/cloudsim/service.h"

#include <chrono>
#include <memory>
#include <thread>

namespace cloudsim {

// Only registers the handlers. Several hold s by reference and run later, when requests come, so s
// must outlive the serving.
void AddTestRoutes(Service& s) {
    // Pieces of replies for the client's own tests.
    s.server.Get("/test/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "application/json");
    });
    s.server.Get("/test/chunked", [](const httplib::Request&, httplib::Response& res) {
        // The JSON is cut inside the obj array, so neither chunk parses alone and the client has
        // to join them.
        res.set_chunked_content_provider("application/json",
                                         [](size_t offset, httplib::DataSink& sink) {
                                             // Both parts go out in the call at offset 0, and done
                                             // ends the body; without done the server would go on
                                             // asking for more.
                                             if (offset == 0) {
                                                 std::string part = R"({"success":"true","obj":[)";
                                                 sink.write(part.data(), part.size());
                                                 part = R"("a","b"]})";
                                                 sink.write(part.data(), part.size());
                                             }
                                             sink.done();
                                             return true;
                                         });
    });
    // size bytes of "k", streamed, of the content type type; chunked=1 sends
    // them without a Content-Length.
    s.server.Get("/test/big", [](const httplib::Request& req, httplib::Response& res) {
        const size_t size =
            std::stoul(req.has_param("size") ? req.get_param_value("size") : "1000000");
        const std::string type =
            req.has_param("type") ? req.get_param_value("type") : "application/octet-stream";
        // Shared with the callbacks, which run when this handler's locals are gone. The one 64 KiB
        // block is sent repeatedly, so a large size costs no more memory.
        auto piece = std::make_shared<std::string>(65536, 'k');
        if (req.get_param_value("chunked") == "1") {
            res.set_chunked_content_provider(
                type, [size, piece](size_t offset, httplib::DataSink& sink) {
                    // offset counts the bytes already written. With size=100000 two calls write
                    // 65536 and 34464 bytes, and the third ends the body; size=0 ends it at once.
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    return sink.write(piece->data(), std::min(piece->size(), size - offset));
                });
            return;
        }
        // With the size known, the server announces it and calls until that many bytes are out.
        // length is what remains, so no done is needed.
        res.set_content_provider(
            size, type, [piece](size_t, size_t length, httplib::DataSink& sink) {
                return sink.write(piece->data(), std::min(piece->size(), length));
            });
    });
    s.server.Get("/test/cut", [&s](const httplib::Request& req, httplib::Response& res) {
        Cut(res, req.get_param_value("body"),
            req.has_param("type") ? req.get_param_value("type").c_str() : "application/json");
    });
    s.server.Get("/test/status", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.get_param_value("code"));
        res.set_content(req.get_param_value("body"), req.has_param("type")
                                                         ? req.get_param_value("type").c_str()
                                                         : "application/json");
    });
    // Pages that show the invalid-token marker whatever the token: how=navigate
    // goes to it, how=title names it, how=frame holds the address in frame in
    // an iframe.
    s.server.Get("/test/marker", [](const httplib::Request& req, httplib::Response& res) {
        const std::string how = req.get_param_value("how");
        std::string head = "<meta charset=\"utf-8\"><title>marker</title>", body;
        // navigate adds to the default head, while title replaces it so that the page has a single
        // title. A value not handled here gives a plain page titled marker.
        if (how == "navigate")
            head += "<script>location.href='yoki://InvalidToken';</script>";
        else if (how == "title")
            head = "<meta charset=\"utf-8\"><title>yoki://InvalidToken</title>";
        else if (how == "frame") {
            std::string frame;
            // A double quote in the address would end the src attribute early, so it is written as
            // its entity.
            for (char c : req.get_param_value("frame"))
                frame += c == '"' ? std::string("&quot;") : std::string(1, c);
            body = "<iframe src=\"" + frame + "\"></iframe>";
        }
        res.set_content("<!DOCTYPE html><html><head>" + head + "</head><body>" + body +
                            "</body></html>",
                        "text/html; charset=utf-8");
    });
    s.server.Get("/test/query", [](const httplib::Request& req, httplib::Response& res) {
        // The target is the path and query as sent, which lets a test check how the client encoded
        // its parameters.
        res.set_content(req.target, "text/plain");
    });
    s.server.Post("/test/echo", [&s](const httplib::Request& req, httplib::Response& res) {
        // Recorded before the fault check, so that a request answered with a fault is recorded
        // too.
        Record(s, req);
        if (Faulted(s, req, res, req.body)) return;
        res.set_content(req.body, req.get_header_value("Content-Type").c_str());
    });
    s.server.Get("/test/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        res.set_content(R"({"success":"true","obj":["slow"]})", "application/json");
    });
    s.server.Get("/test/redirect", [&s](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(s.base + "/test/query?from=redirect");
    });
    // Any status (300 to 308 as well as others) with a Location to "to":
    // what a client follows is its own affair.
    auto moved = [&s](const httplib::Request& req, httplib::Response& res) {
        // Only a POST is recorded. With to=/test/echo, a client that repeats the POST there is
        // recorded a second time.
        if (req.method == "POST") Record(s, req);
        res.status = std::stoi(req.get_param_value("status"));
        res.set_header("Location", req.get_param_value("to"));
        res.set_content("moved", "text/plain");
    };
    s.server.Get("/test/moved", moved);
    s.server.Post("/test/moved", moved);
}

} // namespace cloudsim
