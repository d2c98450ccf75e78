// korvi-cli against a service that fails: the status and the last line name
// the failure by what it is, in the core's words, with what to do. The wait
// for an answer is KORVI_SERVICE_WAIT_MS here, not the usual three minutes.
#include "cli_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Long enough for any answer on a loaded machine, short enough to wait out.
const char* const kShortWaitMs = "3000";

std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

std::vector<Json::Value> Events(const std::string& out) {
    std::vector<Json::Value> events;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Json::Value event;
        std::istringstream in(line);
        if (Json::parseFromStream(Json::CharReaderBuilder(), in, &event, nullptr))
            events.push_back(event);
    }
    return events;
}

class ServiceFailureCliTest : public DockTest {
protected:
    // The service with its fault, a redirect pointing at another port, and
    // one data file waiting.
    void Serve(const std::string& fault) {
        cloud_ = std::make_unique<CloudSim>(
            std::vector<std::string>{"--fault", fault, "--redirect-to", elsewhere_.Url()});
        ConfigureCli(DataFolder(), cloud_->Url(), "");
        AddDataFile("1.dat");
    }
    // Each of its own bytes: the same bytes again would be a file sent before.
    void AddDataFile(const std::string& name) {
        std::filesystem::create_directories(DataFolder() + "DEV");
        std::ofstream(DataFolder() + "DEV/" + name) << "ring data " << ++files_;
    }
    std::string Server() const { return cloud_->Url(); }

    ScopedEnv english_{"LC_ALL", "C.UTF-8"};
    ScopedEnv shortWait_{"KORVI_SERVICE_WAIT_MS", kShortWaitMs};
    CloudSim elsewhere_;
    std::unique_ptr<CloudSim> cloud_;
    int files_ = 0;
};

} // namespace

TEST_F(ServiceFailureCliTest, UploadNamesHowTheServiceFailed) {
    const std::string timedOut = "the service did not answer in time (time-out)";
    const std::string timedOutFix = "fix: run again later; if it lasts, check the network";
    const std::string unusable = "the service's reply could not be used (cut short, empty, too "
                                 "large or not what was asked for)";
    struct Case {
        const char* name;
        const char* fault;
        std::string how; // the core's words
        std::string fix;
    };
    const Case cases[] = {
        {"no answer at all", "silent@/upload2", timedOut, timedOutFix},
        {"headers, then nothing", "hang@/upload2", timedOut, timedOutFix},
        {"a byte at a time", "drip@/upload2", timedOut, timedOutFix},
        {"redirect to another port", "redirect@/upload2",
         "the service sent the request on to another address, which was refused: the sign-in "
         "and the data go nowhere else",
         "fix: make sure setting.ini's \"Server\" is the service's own address"},
        {"503", "503@/upload2", "the service answered with an error (HTTP 503)",
         "fix: run again later; if it lasts, check setting.ini's \"Server\""},
        {"404", "404@/upload2", "the service answered with an error (HTTP 404)",
         "fix: run again later; if it lasts, check setting.ini's \"Server\""},
        {"not JSON", "not-json@/upload2", unusable, "fix: run again later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.fault);
        const std::string line = "the request to the service at " + Server() + " failed: " + c.how +
                                 "; " + c.fix + "; the data files are kept";
        ProcessResult run = RunCli({"upload"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "Analysing the data ...\nAnalysis failed: " + c.how + "\n");
        EXPECT_EQ(LastLine(run.err), "korvi-cli: " + line);
        EXPECT_TRUE(std::filesystem::exists(DataFolder() + "DEV/1.dat"));

        ProcessResult json = RunCli({"--json", "upload"});
        const std::vector<Json::Value> events = Events(json.out);
        ASSERT_FALSE(events.empty()) << json.err;
        EXPECT_EQ(events.back()["event"].asString(), "result");
        EXPECT_EQ(events.back()["error"].asString(), line);
    }
    EXPECT_EQ(elsewhere_.Requests(), "");
}

// A sync waits for the service as long as an upload does.
TEST_F(ServiceFailureCliTest, ASyncTimesOutAsAnUploadDoes) {
    StartSim({"--file", "5:1500"});
    Serve("silent@/upload2");
    ConfigureCli(DataFolder(), Server(), Port());
    ProcessResult run = RunCli({"sync"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("status: Analysis failed: the service did not answer in time "
                           "(time-out)\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(LastLine(run.err), "korvi-cli: the request to the service at " + Server() +
                                     " failed: the service did not answer in time (time-out); "
                                     "fix: run again later; if it lasts, check the network; the "
                                     "data files are kept");
}

// The home summary after an analysis is no part of the upload: one that did
// not come is said on standard error, named, and the upload still succeeds.
TEST_F(ServiceFailureCliTest, AHomeSummaryThatDidNotComeIsSaid) {
    struct Case {
        const char* fault;
        const char* cause; // in --json
        int status;        // in --json, 0 for none
        std::string how;
    };
    const Case cases[] = {
        {"silent@/getJsonAppHome", "time-out", 0, "the service did not answer in time (time-out)"},
        {"404@/getJsonAppHome", "http-status", 404,
         "the service answered with an error (HTTP 404)"},
        {"redirect@/getJsonAppHome", "redirect-refused", 307,
         "the service sent the request on to another address, which was refused: the sign-in "
         "and the data go nowhere else"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Serve(c.fault);
        ProcessResult run = RunCli({"upload"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(LastLine(run.err), "korvi-cli: The home summary did not come: " + c.how);

        AddDataFile("2.dat");
        ProcessResult json = RunCli({"--json", "upload"});
        EXPECT_EQ(json.exitCode, 0) << json.err;
        bool said = false;
        for (const Json::Value& event : Events(json.out)) {
            if (event["stage"].asString() != "home-not-fetched") continue;
            said = true;
            EXPECT_EQ(event["cause"].asString(), c.cause);
            EXPECT_EQ(event["status"].asInt(), c.status);
            EXPECT_EQ(event["text"].asString(), "The home summary did not come: " + c.how);
        }
        EXPECT_TRUE(said) << json.out;
    }
    EXPECT_EQ(elsewhere_.Requests(), "");
}
