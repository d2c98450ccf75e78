#include "tools/cloudsim/content.h"
#include "tools/cloudsim/service.h"

#include <chrono>
#include <memory>
#include <thread>

namespace cloudsim {

void AddFileRoutes(Service& s) {
    s.server.Post("/upload2", [&s](const httplib::Request& req, httplib::Response& res) {
        Record(s, req);
        if (s.o.uploadDelayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(s.o.uploadDelayMs));
        auto answer = [&](const std::string& body) {
            if (!Faulted(s, req, res, body)) Json(s, res, body);
        };
        if (!Authorised(s, req)) {
            answer(R"({"success":"false","errorMsg":"InvalidToken","errorCode":1025})");
            return;
        }
        if (s.o.uploadFails || !req.has_file("filedata") ||
            req.get_param_value("deviceType").empty()) {
            answer(R"({"success":"false","errorMsg":"BadUpload"})");
            return;
        }
        std::vector<std::string> names =
            Unzip(req.get_file_value("filedata").content, s.o.uploadDir, s.o.uploadLog,
                  req.get_param_value("deviceType"));
        names.insert(names.end(), s.o.uploadExtraNames.begin(), s.o.uploadExtraNames.end());
        std::string list;
        for (const std::string& n : names)
            list += (list.empty() ? "\"" : ",\"") + Escape(n) + "\"";
        answer(R"({"success":"true","obj":[)" + list + "]}");
    });
    s.server.Get("/getRomUrl", [&s](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("hardWare") != "korvi") {
            Json(s, res, R"({"success":"false"})");
            return;
        }
        const std::string v = std::to_string(s.o.romVersion);
        const std::string hardware = s.o.romInfo == "other-hardware" ? "korvi2" : "korvi";
        // "other-host" names this same service by another name: a download
        // that was not refused would still arrive here, for the tests to see.
        const std::string origin = s.o.romInfo == "other-host"
                                       ? "http://localhost" + s.base.substr(s.base.rfind(':'))
                                       : s.base;
        const std::string url = s.o.romInfo == "no-url" ? "" : origin + "/rom/korvi_" + v + ".zip";
        const std::string version = s.o.romInfo == "bad-version" ? "4x1" : v;
        Json(s, res,
             R"({"success":"true","obj":{"hardwareVersion":")" + hardware + R"(","romUrl":")" +
                 url + R"(","softwareVersion":")" + version + R"("}})");
    });
    s.server.Get(R"(/rom/korvi_(\d+)\.zip)", [&s](const httplib::Request& req,
                                                  httplib::Response& res) {
        if (s.o.romPackage == "huge") {
            res.set_content_provider(kHugePackageBytes, "application/zip", Zeros);
            return;
        }
        Content(s, res, RomPackage(std::stoi(req.matches[1]), s.o.romPackage), "application/zip");
    });
    s.server.Get("/head.png", [&s](const httplib::Request&, httplib::Response& res) {
        Content(s, res, HeadImage(), "image/png");
    });
}

} // namespace cloudsim
