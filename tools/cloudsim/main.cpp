// cloudsim: a stand-in for the korvi cloud service on 127.0.0.1, for one test
// account. Prints its base URL on the first line of standard output, then
// serves until terminated.
#include "tools/common/ring_data_file.h"
#include "tools/common/rom_image.h"
#include "tools/common/zip_builder.h"

#include <httplib.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <vector>

namespace {

// A fault of the service: how the replies on path (every path when empty)
// go wrong.
struct Fault {
    std::string kind;
    std::string path;
};

const char* const kFaultKinds[] = {"500",      "503",  "cut",      "hang",
                                   "not-json", "huge", "redirect", "empty"};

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
    std::string steps; // the home summary's step count, which tells the accounts apart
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
    std::string romInfo = "ok";    // what /getRomUrl answers (see the usage text)
    std::string romPackage = "ok"; // what /rom/korvi_N.zip holds (see the usage text)
    std::string host = "127.0.0.1";
    std::vector<Fault> faults;
    std::string redirectTo;       // where the "redirect" fault sends the client
    std::string requestLog;       // every request whole: method, target, headers, body
    std::string pageCacheControl; // the web pages' Cache-Control header; none when empty
};

const char* const kRomInfos[] = {"ok", "no-url", "other-hardware", "bad-version", "other-host"};
const char* const kRomPackages[] = {"ok",        "largest", "climb",        "absolute", "symlink",
                                    "oversized", "small",   "text-and-BIN", "not-zip",  "huge"};

template <size_t N> bool OneOf(const std::string& value, const char* const (&names)[N]) {
    for (const char* name : names)
        if (value == name) return true;
    return false;
}

// The body of the "huge" package: more than any download may take.
constexpr size_t kHugePackageBytes = (size_t{16} << 20) + 1;

const char kUsage[] =
    "usage: cloudsim [options]\n"
    "  --port N              port on 127.0.0.1 (default: any free one)\n"
    "  --token TEXT          the test account's token (default korvi-test-token)\n"
    "  --invalid-token       refuse every token (InvalidToken, errorCode 1025)\n"
    "  --home-error N        answer the home summary with errorCode N (1025, 1030)\n"
    "  --upload-fails        answer uploads with a failure\n"
    "  --upload-extra NAME   add NAME to the upload reply's list (repeatable)\n"
    "  --upload-dir DIR      keep the files of each received archive in DIR\n"
    "  --home-value-hex HEX  the home summary's first value (steps) as these bytes\n"
    "  --upload-log FILE     append a line for every file of every received archive:\n"
    "                        device, name, size and a digest of its bytes (FNV-1a, 64\n"
    "                        bits, hex), so that a file received twice shows\n"
    "  --rom-version N       the ROM version offered (default 41)\n"
    "  --rom-info KIND       what /getRomUrl answers:\n"
    "                          ok              hardware korvi, the package, the version (default)\n"
    "                          no-url          an empty romUrl\n"
    "                          other-hardware  hardwareVersion korvi2\n"
    "                          bad-version     softwareVersion \"4x1\"\n"
    "                          other-host      the package by plain http from another\n"
    "                                          origin (this service as localhost)\n"
    "  --rom-package KIND    what /rom/korvi_N.zip holds; each image is an application\n"
    "                        image of version N: 4096 words of noise, more than 10240\n"
    "                        bytes compressed, unless said otherwise:\n"
    "                          ok            korvi_N.bin (default)\n"
    "                          largest       korvi_N.bin of 65523 words, a whole image\n"
    "                          climb         the image named ../korvi_N.bin\n"
    "                          absolute      the image named /tmp/korvi_N.bin\n"
    "                          symlink       korvi_N.bin marked a symbolic link\n"
    "                          largest       korvi_N.bin of 65535 words, the largest image\n"
    "                          oversized     korvi_N.bin of 262145 bytes, more than a whole image\n"
    "                          small         korvi_N.bin of 10240 compressed bytes or fewer\n"
    "                          text-and-BIN  readme.txt, then the image as KORVI_N.BIN\n"
    "                          not-zip       a text that is no ZIP archive\n"
    "                          huge          16 MiB and one byte of zeros, streamed\n"
    "  --cut-replies         replies say \"200 OK\" and their length, send half, then\n"
    "                        drop the connection (home, profile, upload, ROM, head image)\n"
    "  --upload-delay MS     answer uploads this late\n"
    "  --login-reply KIND    the login page's reply: ok, error, no-token (default ok)\n"
    "  --login-at-once       the login page calls AppCall while it loads\n"
    "  --login-elsewhere     the login page sends the user to another origin\n"
    "                        (localhost instead of 127.0.0.1), which calls AppCall\n"
    "  --login-rewrite       the login page, once loaded, replaces its document with\n"
    "                        document.open() and writes the form anew\n"
    "  --profile-height TEXT the height of the user profile (default 175)\n"
    "  --profile-age N       the \"age\" of the profile reply and the \"showAge\" of the\n"
    "                        login reply, as the service sends them: an age or a year,\n"
    "                        any number (default 30)\n"
    "  --profile-hold FILE   /getUserProfiles answers only once FILE does not exist\n"
    "                        (at most 120 s late): a slow reply the test lets go\n"
    "  --second-account      a second account: token korvi-second-token, uid 20017,\n"
    "                        user 第二用户, profile height 160, weight 52, age 41, sex 1,\n"
    "                        8000 steps less in its home summary; its login reply is\n"
    "                        handed over when the login form's phone is 13900000000\n"
    "                        (the first account's is 13800000000)\n"
    "  --log FILE            log every request to FILE\n"
    "  --request-log FILE    append every request whole to FILE: \"=== METHOD TARGET\",\n"
    "                        its headers, an empty line, its body and each form part\n"
    "  --page-cache-control VALUE\n"
    "                        the web pages (health, community, detail) come with\n"
    "                        \"Cache-Control: VALUE\"\n"
    "  --host ADDRESS        listen on this loopback address (default 127.0.0.1)\n"
    "  --fault KIND[@PATH]   the replies on PATH (every path without it) go wrong;\n"
    "                        repeatable:\n"
    "                          500, 503   that status with an HTML error page\n"
    "                          cut        the whole length announced, half the body\n"
    "                                     sent, then the connection closed\n"
    "                          hang       status line and headers, then nothing\n"
    "                          not-json   200 OK with an HTML page\n"
    "                          huge       200 OK with the reply padded to 24 MiB\n"
    "                          redirect   307 to --redirect-to's address, same target\n"
    "                          empty      200 OK, a JSON content type, an empty body\n"
    "  --redirect-to URL     the base address the \"redirect\" fault sends clients to\n";

// The padded reply of the "huge" fault: more than any reply may bring.
constexpr size_t kHugeReplyBytes = size_t{24} << 20;

// Text as a JSON string's content.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// The names of the archive's entries; each file is kept in keepIn (when
// given) and logged to logPath (when given) with the device it came for.
std::vector<std::string> Unzip(const std::string& bytes, const std::string& keepIn,
                               const std::string& logPath = {}, const std::string& device = {}) {
    std::vector<std::string> names;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return names;
    }
    std::ofstream log;
    if (!logPath.empty()) log.open(logPath, std::ios::app);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        names.push_back(name);
        if ((keepIn.empty() && logPath.empty()) || std::string(name).find('/') != std::string::npos)
            continue;
        zip_stat_t st;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file && zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0) {
            std::string content(st.size, '\0');
            zip_fread(file, content.data(), st.size);
            if (!keepIn.empty()) std::ofstream(keepIn + "/" + name, std::ios::binary) << content;
            if (log.is_open())
                log << device << " " << name << " " << content.size() << " "
                    << ringsim::Digest(content) << std::endl;
        }
        if (file) zip_fclose(file);
    }
    zip_close(archive);
    zip_error_fini(&error);
    return names;
}

// The ROM package of that version, of one of kRomPackages but "huge" (which
// is streamed, never built).
std::string RomPackage(int version, const std::string& kind) {
    if (kind == "not-zip") return "korvi firmware " + std::to_string(version) + ": no archive\n";
    const auto word = static_cast<uint16_t>(version << 1 | 1);
    const std::string v = std::to_string(version);
    const std::string bin = "korvi_" + v + ".bin";
    auto image = ringsim::BuildNoisyRomImage(word, 4096);
    if (kind == "climb") return ringsim::BuildZip({{"../" + bin, image}});
    if (kind == "absolute") return ringsim::BuildZip({{"/tmp/" + bin, image}});
    if (kind == "symlink") return ringsim::BuildZip({{bin, image, true}});
    // 65535 words: the most a header can declare and a ring takes.
    if (kind == "largest")
        return ringsim::BuildZip({{bin, ringsim::BuildNoisyRomImage(word, 65535)}});
    if (kind == "oversized") {
        // One byte more than the ring's whole program memory.
        auto bytes = ringsim::BuildNoisyRomImage(word, 65535);
        bytes.resize(262145, 0x5A);
        return ringsim::BuildZip({{bin, bytes}});
    }
    if (kind == "small") return ringsim::BuildZip({{bin, ringsim::BuildRomImage(word, 4096)}});
    if (kind == "text-and-BIN") {
        const std::string text = "korvi firmware " + v + "\n";
        return ringsim::BuildZip({{"readme.txt", std::vector<uint8_t>(text.begin(), text.end())},
                                  {"KORVI_" + v + ".BIN", image}});
    }
    return ringsim::BuildZip({{bin, image}});
}

// A 1x1 PNG for the head image.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
    0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

httplib::Server* g_server = nullptr;

// A body of zeros, a piece at a time.
bool Zeros(size_t, size_t length, httplib::DataSink& sink) {
    static const std::vector<char> piece(65536, 0);
    return sink.write(piece.data(), std::min(piece.size(), length));
}

} // namespace

int main(int argc, char** argv) {
    // A simulator lives no longer than the test or script that started it,
    // even when that one crashed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port")
            o.port = std::stoi(value());
        else if (arg == "--token")
            o.token = value();
        else if (arg == "--invalid-token")
            o.invalidToken = true;
        else if (arg == "--home-error")
            o.homeError = std::stoi(value());
        else if (arg == "--upload-fails")
            o.uploadFails = true;
        else if (arg == "--upload-extra")
            o.uploadExtraNames.push_back(value());
        else if (arg == "--upload-dir")
            o.uploadDir = value();
        else if (arg == "--upload-log")
            o.uploadLog = value();
        else if (arg == "--home-value-hex") {
            // Any bytes: control characters escaped as JSON has them, the
            // others (invalid UTF-8 too) as they are.
            const std::string hex = value();
            o.stepsValue.clear();
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                const auto c =
                    static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16));
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                o.stepsValue += c < 0x20 || c == '"' || c == '\\'
                                    ? std::string(escaped)
                                    : std::string(1, static_cast<char>(c));
            }
        } else if (arg == "--rom-version")
            o.romVersion = std::stoi(value());
        else if (arg == "--log")
            o.log = value();
        else if (arg == "--cut-replies")
            o.cutReplies = true;
        else if (arg == "--upload-delay")
            o.uploadDelayMs = std::stoi(value());
        else if (arg == "--login-reply")
            o.loginReply = value();
        else if (arg == "--login-at-once")
            o.loginAtOnce = true;
        else if (arg == "--login-elsewhere")
            o.loginElsewhere = true;
        else if (arg == "--login-rewrite")
            o.loginRewrite = true;
        else if (arg == "--profile-height")
            o.profileHeight = value();
        else if (arg == "--profile-age")
            o.profileAge = std::stoi(value());
        else if (arg == "--profile-hold")
            o.profileHold = value();
        else if (arg == "--second-account")
            o.secondAccount = true;
        else if (arg == "--request-log")
            o.requestLog = value();
        else if (arg == "--page-cache-control")
            o.pageCacheControl = value();
        else if (arg == "--host")
            o.host = value();
        else if (arg == "--redirect-to")
            o.redirectTo = value();
        else if (arg == "--fault") {
            const std::string text = value();
            const size_t at = text.find('@');
            Fault fault{text.substr(0, at), at == std::string::npos ? "" : text.substr(at + 1)};
            if (!OneOf(fault.kind, kFaultKinds)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            o.faults.push_back(fault);
        } else if (arg == "--rom-info") {
            o.romInfo = value();
            if (!OneOf(o.romInfo, kRomInfos)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (arg == "--rom-package") {
            o.romPackage = value();
            if (!OneOf(o.romPackage, kRomPackages)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    httplib::Server server;
    g_server = &server;
    std::mutex logLock;
    std::string base;
    // The accounts, and what /UserProfiles changes of them (under accountLock).
    std::vector<Account> accounts{{o.token, o.uid, o.userName, "13800000000", o.profileHeight, "68",
                                   o.profileAge, 0, o.stepsValue}};
    if (o.secondAccount)
        accounts.push_back(
            {"korvi-second-token", "20017", "第二用户", "13900000000", "160", "52", 41, 1, "230"});
    std::mutex accountLock;
    auto profileOf = [](const Account& a) {
        return R"("height":")" + Escape(a.height) + R"(","weight":")" + Escape(a.weight) +
               R"(","age":)" + std::to_string(a.age) + R"(,"sex":)" + std::to_string(a.sex);
    };

    server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
        if (o.log.empty()) return;
        std::lock_guard<std::mutex> guard(logLock);
        std::ofstream(o.log, std::ios::app)
            << req.method << " " << req.target << " " << res.status << "\n";
    });
    // The account whose session the request carries; none (-1) when refused.
    auto accountOf = [&](const httplib::Request& req) -> int {
        if (o.invalidToken || req.get_param_value("appType") != "1" ||
            req.get_param_value("socialType") != "mobile")
            return -1;
        for (size_t i = 0; i < accounts.size(); ++i)
            if (req.get_param_value("authToken") == accounts[i].token &&
                req.get_param_value("socialId") == accounts[i].uid)
                return static_cast<int>(i);
        return -1;
    };
    auto authorised = [&](const httplib::Request& req) { return accountOf(req) >= 0; };
    // A reply whose connection drops halfway: the status line and the whole
    // length go out, then half the body, then nothing.
    auto cut = [](httplib::Response& res, const std::string& body, const char* type) {
        auto shared = std::make_shared<std::string>(body);
        res.set_content_provider(shared->size(), type,
                                 [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                     const size_t half = shared->size() / 2;
                                     if (offset >= half) return false; // drop the connection
                                     sink.write(shared->data() + offset, half - offset);
                                     return true;
                                 });
    };
    auto content = [&](httplib::Response& res, const std::string& body, const char* type) {
        if (o.cutReplies)
            cut(res, body, type);
        else
            res.set_content(body, type);
    };
    auto json = [&](httplib::Response& res, const std::string& body) {
        content(res, body, "application/json;charset=UTF-8");
    };
    // The whole request, before it is answered (so a reply that never ends
    // does not hold it back).
    auto record = [&](const httplib::Request& req) {
        if (o.requestLog.empty()) return;
        std::string entry = "=== " + req.method + " " + req.target + "\n";
        for (const auto& [name, value] : req.headers)
            entry += name + ": " + value + "\n";
        entry += "\n" + req.body;
        for (const auto& [name, part] : req.files)
            entry += "\n--- part " + name + " " + part.filename + " " + part.content_type + "\n" +
                     part.content;
        entry += "\n";
        std::lock_guard<std::mutex> guard(logLock);
        std::ofstream(o.requestLog, std::ios::app | std::ios::binary) << entry;
    };
    // Answers with the fault set for the request's path, if any; okBody is
    // the reply it spoils. False when no fault applies.
    auto faulted = [&](const httplib::Request& req, httplib::Response& res,
                       const std::string& okBody) {
        auto fault = std::find_if(o.faults.begin(), o.faults.end(), [&](const Fault& f) {
            return f.path.empty() || f.path == req.path;
        });
        if (fault == o.faults.end()) return false;
        const std::string& kind = fault->kind;
        if (kind == "500" || kind == "503") {
            res.status = std::stoi(kind);
            if (kind == "503") res.set_header("Retry-After", "1");
            res.set_content("<html><body><h1>" + kind + " Server Error</h1></body></html>",
                            "text/html");
        } else if (kind == "cut") {
            cut(res, okBody, "application/json;charset=UTF-8");
        } else if (kind == "hang") {
            // Nothing comes after the headers until the service stops.
            res.set_content_provider(okBody.size(), "application/json;charset=UTF-8",
                                     [](size_t, size_t, httplib::DataSink&) {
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
            padded->append(okBody.empty() ? std::string("}") : okBody.substr(1));
            res.set_content_provider(
                padded->size(), "application/json;charset=UTF-8",
                [padded](size_t offset, size_t length, httplib::DataSink& sink) {
                    return sink.write(padded->data() + offset, std::min<size_t>(length, 65536));
                });
        } else if (kind == "empty") {
            res.set_content("", "application/json;charset=UTF-8");
        } else { // redirect
            res.set_redirect(o.redirectTo + req.target, 307);
        }
        return true;
    };
    // Requests other than POST are recorded and spoilt before they are
    // routed (their bodies are recorded by their handlers).
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
        record(req);
        return faulted(req, res, R"({"success":"true","obj":[]})")
                   ? httplib::Server::HandlerResponse::Handled
                   : httplib::Server::HandlerResponse::Unhandled;
    });
    auto loginReply = [&](const Account& a) {
        return R"({"success":"true","obj":{"uinfos":{"authToken":")" + Escape(a.token) +
               R"(","username":")" + Escape(a.userName) + R"(","uid":")" + a.uid +
               R"(","headurl":")" + base + R"(/head.png","showAge":)" + std::to_string(a.age) +
               R"(,"sex":)" + std::to_string(a.sex) + R"(,"weight":")" + Escape(a.weight) +
               R"(","height":")" + Escape(a.height) + R"("}}})";
    };

    // The login page: a form that hands the service's reply to the program
    // through "AppCall" when it is sent.
    auto loginPage = [&] {
        std::lock_guard<std::mutex> guard(accountLock);
        // The reply of each account, by the phone number the form holds.
        std::string replies;
        for (const Account& a : accounts) {
            std::string reply = loginReply(a);
            if (o.loginReply == "error")
                reply = R"({"success":"false","errorMsg":"WrongCode","errorCode":1001})";
            else if (o.loginReply == "no-token")
                reply = R"({"success":"true","obj":{"uinfos":{"username":")" + Escape(a.userName) +
                        R"(","uid":")" + a.uid + R"("}}})";
            replies += (replies.empty() ? "'" : ",'") + a.phone + "':'" + Escape(reply) + "'";
        }
        const std::string form =
            "<form id=\"login\" onsubmit=\"AppCall(replyFor(this.phone.value)); return false;\">"
            "<input name=\"phone\" value=\"" +
            accounts[0].phone +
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
               (o.loginRewrite ? std::string() : form) + "<script>var replies = {" + replies +
               "};"
               "function replyFor(phone) { return replies[phone] || replies['" +
               accounts[0].phone + "']; }" + (o.loginAtOnce ? "AppCall(replyFor(''));" : "") +
               (o.loginRewrite ? "var form = '" + Escape(form) + "';" + rewrite : "") +
               "</script></body></html>";
    };
    server.Get("/login", [&](const httplib::Request&, httplib::Response& res) {
        if (o.loginElsewhere) {
            // The same service under another name is another origin.
            const std::string other = "http://localhost" + base.substr(base.rfind(':'));
            res.set_content("<!DOCTYPE html><html><head><script>location.href='" + other +
                                "/login-elsewhere';</script></head><body></body></html>",
                            "text/html; charset=utf-8");
            return;
        }
        res.set_content(loginPage(), "text/html; charset=utf-8");
    });
    server.Get("/login-elsewhere", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(loginPage(), "text/html; charset=utf-8");
    });
    server.Get("/LoginOut", [&](const httplib::Request& req, httplib::Response& res) {
        json(res, authorised(req)
                      ? R"({"success":"true"})"
                      : R"({"success":"false","errorMsg":"InvalidToken","errorCode":1025})");
    });
    server.Get("/getJsonAppHome", [&](const httplib::Request& req, httplib::Response& res) {
        const int account = accountOf(req);
        if (account < 0 || o.homeError) {
            int code = o.homeError ? o.homeError : 1025;
            json(res, R"({"success":"false","errorCode":)" + std::to_string(code) + "}");
            return;
        }
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char sync[32];
        std::strftime(sync, sizeof sync, "%Y-%m-%d %H:%M:%S", &local);
        json(
            res,
            R"({"success":"true","errorCode":0,"obj":{)"
            R"("ball1":{"title":"步数","url":"/detail/step","value":"8000"},)"
            R"("rows":[)"
            R"({"title":"步数","description":"记录每天运动量","value":")" +
                accounts[account].steps + R"(","unit":"步","url":")" + base +
                R"(/detail/step","iconState":82,"type":1},)"
                R"({"title":"水份","description":"24小时水份趋势","value":"61","unit":"%","url":")" +
                base +
                R"(/detail/water","iconState":0,"type":2},)"
                R"({"title":"心率","description":"记下你心动瞬间","value":"72","unit":"bpm","url":")" +
                base +
                R"(/detail/heart","iconState":0,"type":3},)"
                R"({"title":"睡眠","description":"记录你所有美梦","value":"7.5","unit":"小时","url":")" +
                base +
                R"(/detail/sleep","iconState":0,"type":4},)"
                R"({"title":"情绪","description":"记下情绪波动","value":"平静","unit":"","url":")" +
                base +
                R"(/detail/mood","iconState":0,"type":5}],)"
                R"("syncTime":")" +
                sync +
                R"(",)"
                R"("tips":[{"title":"今天走得不错，继续保持！","url":")" +
                base + R"(/tips/1"},{"title":"second","url":"/tips/2"}]}})");
    });
    server.Get("/getUserProfiles", [&](const httplib::Request& req, httplib::Response& res) {
        const int account = accountOf(req);
        if (account < 0) {
            json(res, R"({"success":"false","errorCode":1025})");
            return;
        }
        // The reply as it stands when asked, however late it comes.
        std::string body;
        {
            std::lock_guard<std::mutex> guard(accountLock);
            const Account& a = accounts[account];
            body = R"({"success":"true","obj":{)" + profileOf(a) + R"(,"headurl":")" + base +
                   R"(/head.png","username":")" + Escape(a.userName) + R"("}})";
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!o.profileHold.empty() && std::ifstream(o.profileHold) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        json(res, body);
    });
    server.Get("/UserProfiles", [&](const httplib::Request& req, httplib::Response& res) {
        const int account = accountOf(req);
        if (account < 0) {
            json(res, R"({"success":"false","errorCode":1025})");
            return;
        }
        std::lock_guard<std::mutex> guard(accountLock);
        Account& a = accounts[account];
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
        json(res, R"({"success":"true","obj":{)" + profileOf(a) + "}}");
    });
    server.Post("/upload2", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        if (o.uploadDelayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(o.uploadDelayMs));
        auto answer = [&](const std::string& body) {
            if (!faulted(req, res, body)) json(res, body);
        };
        if (!authorised(req)) {
            answer(R"({"success":"false","errorMsg":"InvalidToken","errorCode":1025})");
            return;
        }
        if (o.uploadFails || !req.has_file("filedata") ||
            req.get_param_value("deviceType").empty()) {
            answer(R"({"success":"false","errorMsg":"BadUpload"})");
            return;
        }
        std::vector<std::string> names = Unzip(req.get_file_value("filedata").content, o.uploadDir,
                                               o.uploadLog, req.get_param_value("deviceType"));
        names.insert(names.end(), o.uploadExtraNames.begin(), o.uploadExtraNames.end());
        std::string list;
        for (const std::string& n : names)
            list += (list.empty() ? "\"" : ",\"") + Escape(n) + "\"";
        answer(R"({"success":"true","obj":[)" + list + "]}");
    });
    server.Get("/getRomUrl", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("hardWare") != "korvi") {
            json(res, R"({"success":"false"})");
            return;
        }
        const std::string v = std::to_string(o.romVersion);
        const std::string hardware = o.romInfo == "other-hardware" ? "korvi2" : "korvi";
        // "other-host" names this same service by another name: a download
        // that was not refused would still arrive here, for the tests to see.
        const std::string origin =
            o.romInfo == "other-host" ? "http://localhost" + base.substr(base.rfind(':')) : base;
        const std::string url = o.romInfo == "no-url" ? "" : origin + "/rom/korvi_" + v + ".zip";
        const std::string version = o.romInfo == "bad-version" ? "4x1" : v;
        json(res, R"({"success":"true","obj":{"hardwareVersion":")" + hardware + R"(","romUrl":")" +
                      url + R"(","softwareVersion":")" + version + R"("}})");
    });
    server.Get(
        R"(/rom/korvi_(\d+)\.zip)", [&](const httplib::Request& req, httplib::Response& res) {
            if (o.romPackage == "huge") {
                res.set_content_provider(kHugePackageBytes, "application/zip", Zeros);
                return;
            }
            content(res, RomPackage(std::stoi(req.matches[1]), o.romPackage), "application/zip");
        });
    server.Get("/head.png", [&](const httplib::Request&, httplib::Response& res) {
        content(res, std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), "image/png");
    });
    auto page = [&](const char* title) {
        return [&, title](const httplib::Request& req, httplib::Response& res) {
            std::string body =
                authorised(req)
                    ? std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
                          title + "</title></head><body><h1>" + title +
                          "</h1><a id=\"more\" href=\"/detail/more\" target=\"_blank\">更多</a>"
                          "</body></html>"
                    : "<!DOCTYPE html><html><head><script>location.href='yoki://InvalidToken';"
                      "</script></head><body></body></html>";
            res.set_content(body, "text/html; charset=utf-8");
            if (!o.pageCacheControl.empty()) res.set_header("Cache-Control", o.pageCacheControl);
        };
    };
    server.Get("/health/all", page("健康"));
    server.Get("/rank/community", page("社区"));
    server.Get(R"(/(detail|tips)/.*)", page("详情"));

    // Pieces of replies for the client's own tests.
    server.Get("/test/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "application/json");
    });
    server.Get("/test/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json",
                                         [](size_t offset, httplib::DataSink& sink) {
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
    server.Get("/test/big", [](const httplib::Request& req, httplib::Response& res) {
        const size_t size =
            std::stoul(req.has_param("size") ? req.get_param_value("size") : "1000000");
        const std::string type =
            req.has_param("type") ? req.get_param_value("type") : "application/octet-stream";
        auto piece = std::make_shared<std::string>(65536, 'k');
        if (req.get_param_value("chunked") == "1") {
            res.set_chunked_content_provider(
                type, [size, piece](size_t offset, httplib::DataSink& sink) {
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    return sink.write(piece->data(), std::min(piece->size(), size - offset));
                });
            return;
        }
        res.set_content_provider(
            size, type, [piece](size_t, size_t length, httplib::DataSink& sink) {
                return sink.write(piece->data(), std::min(piece->size(), length));
            });
    });
    server.Get("/test/cut", [&](const httplib::Request& req, httplib::Response& res) {
        cut(res, req.get_param_value("body"),
            req.has_param("type") ? req.get_param_value("type").c_str() : "application/json");
    });
    server.Get("/test/status", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.get_param_value("code"));
        res.set_content(req.get_param_value("body"), req.has_param("type")
                                                         ? req.get_param_value("type").c_str()
                                                         : "application/json");
    });
    // Pages that show the invalid-token marker whatever the token: how=navigate
    // goes to it, how=title names it, how=frame holds the address in frame in
    // an iframe.
    server.Get("/test/marker", [](const httplib::Request& req, httplib::Response& res) {
        const std::string how = req.get_param_value("how");
        std::string head = "<meta charset=\"utf-8\"><title>marker</title>", body;
        if (how == "navigate")
            head += "<script>location.href='yoki://InvalidToken';</script>";
        else if (how == "title")
            head = "<meta charset=\"utf-8\"><title>yoki://InvalidToken</title>";
        else if (how == "frame") {
            std::string frame;
            for (char c : req.get_param_value("frame"))
                frame += c == '"' ? std::string("&quot;") : std::string(1, c);
            body = "<iframe src=\"" + frame + "\"></iframe>";
        }
        res.set_content("<!DOCTYPE html><html><head>" + head + "</head><body>" + body +
                            "</body></html>",
                        "text/html; charset=utf-8");
    });
    server.Get("/test/query", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.target, "text/plain");
    });
    server.Post("/test/echo", [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        if (faulted(req, res, req.body)) return;
        res.set_content(req.body, req.get_header_value("Content-Type").c_str());
    });
    server.Get("/test/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        res.set_content(R"({"success":"true","obj":["slow"]})", "application/json");
    });
    server.Get("/test/redirect", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(base + "/test/query?from=redirect");
    });
    // Any status (300 to 308 as well as others) with a Location to "to":
    // what a client follows is its own affair.
    auto moved = [&](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") record(req);
        res.status = std::stoi(req.get_param_value("status"));
        res.set_header("Location", req.get_param_value("to"));
        res.set_content("moved", "text/plain");
    };
    server.Get("/test/moved", moved);
    server.Post("/test/moved", moved);

    int port = o.port ? (server.bind_to_port(o.host, o.port) ? o.port : -1)
                      : server.bind_to_any_port(o.host);
    if (port <= 0) {
        std::fprintf(stderr, "cloudsim: cannot listen on %s:%d\n", o.host.c_str(), o.port);
        return 1;
    }
    base = "http://" + o.host + ":" + std::to_string(port);
    std::printf("%s\n", base.c_str());
    std::fflush(stdout);
    std::signal(SIGTERM, [](int) { g_server->stop(); });
    std::signal(SIGINT, [](int) { g_server->stop(); });
    server.listen_after_bind();
    return 0;
}
