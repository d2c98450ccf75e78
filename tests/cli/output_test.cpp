// korvi-cli's three ways of printing, against the ring simulator and the
// stand-in service: --json events, a terminal (a pseudo-terminal here) with
// its progress bar, and the last line of every failure.
#include "cli/progress_line.h"
#include "cli_fixture.h"
#include "platform/unicode.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <json/json.h>
#include <set>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <termios.h>

namespace {

// Runs korvi-cli with its standard output on a pseudo-terminal (raw, so the
// bytes arrive as written) and standard error on a pipe.
ProcessResult RunOnTerminal(std::vector<std::string> args, unsigned short columns = 120) {
    // The program's own path goes in front so that it becomes argv[0], which execv takes as the
    // file to run. args is a copy, so the caller's list stays as it was.
    args.insert(args.begin(), KORVI_CLI_PATH);
    ProcessResult result;
    // cfmakeraw turns off output processing. With it on, the terminal would send each "\n" as
    // "\r\n", and searches such as the one for "\033[K\nfile: " would no longer match.
    termios raw{};
    cfmakeraw(&raw);
    // The size is set as the terminal is opened, so the child finds it in place from its first
    // write. TheBarFitsTheTerminal measures the rows against this same column count.
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 40;
    int master = -1, slave = -1, err[2];
    // If the terminal or the pipe cannot be made, result goes back as it was constructed and no
    // child is started.
    if (openpty(&master, &slave, nullptr, &raw, &size) != 0) return result;
    if (::pipe(err) != 0) return result;
    // The argument array is built before the fork, which leaves the child nothing but system calls
    // between fork and execv.
    auto argv = process_detail::Argv(args);
    const pid_t pid = ::fork();
    // The child moves into a session of its own, away from the terminal the tests may run on. Exit
    // status 127 reports that execv failed, the number shells use for a command that cannot be
    // run.
    if (pid == 0) {
        ::setsid();
        // Standard input is /dev/null, so a read in the child meets end of file at once instead of
        // waiting on whoever runs the tests.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(slave, 1);
        ::dup2(err[1], 2);
        ::close(master);
        ::close(err[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
    ::close(err[1]);
    // The terminal's side reads EIO once the child and its copies are gone.
    process_detail::Drain(master, err[0], result.out, result.err);
    // The wait comes after Drain: a child with more to print than the terminal or the pipe can
    // hold would block until somebody reads, and waiting for it first would hang both. A child
    // ended by a signal has no exit status, so exitCode then keeps its initial value.
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// Every line of standard output as a JSON object; a line that is not one
// fails the test.
std::vector<Json::Value> Events(const std::string& out) {
    // Empty output gives an empty list without a failure, so callers assert that the list is not
    // empty before they use back(). The newline at the end of the output adds no extra event.
    std::vector<Json::Value> events;
    std::istringstream in(out);
    Json::CharReaderBuilder builder;
    for (std::string line; std::getline(in, line);) {
        Json::Value value;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // The order of the conditions matters: "event" is looked up only once the line has parsed
        // and proved to be an object. A failed expectation doesn't stop the loop, so one run
        // reports every bad line.
        EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors) &&
                    value.isObject() && value["event"].isString())
            << "not a JSON event: " << line << " " << errors;
        events.push_back(value);
    }
    return events;
}

// Matches are copied in the order they were printed, which the stage lists and the indexes into
// the result depend on.
std::vector<Json::Value> OfKind(const std::vector<Json::Value>& events, const std::string& kind) {
    std::vector<Json::Value> found;
    for (const Json::Value& event : events)
        if (event["event"].asString() == kind) found.push_back(event);
    return found;
}

// Repeats are kept: a sync of two files lists "syncing-data" twice.
std::vector<std::string> Stages(const std::vector<Json::Value>& events) {
    std::vector<std::string> stages;
    for (const Json::Value& event : OfKind(events, "stage"))
        stages.push_back(event["stage"].asString());
    return stages;
}

// The progress of one kind (of one file of a sync, when file is given)
// rises to its total and ends there.
void ExpectProgressToTheEnd(const std::vector<Json::Value>& events, const std::string& what,
                            long long total, int file = 0) {
    // Starting at -1 lets a first event with 0 bytes done pass the strict comparison below. With a
    // total of 512, the steps 0, 256, 512 pass, while 0, 512, 512 fail because the last one did
    // not rise.
    long long last = -1;
    int count = 0;
    for (const Json::Value& event : OfKind(events, "progress")) {
        if (event["what"].asString() != what) continue;
        if (file > 0 && event["file"].asInt() != file) continue;
        ++count;
        EXPECT_EQ(event["total"].asInt64(), total) << what;
        EXPECT_GT(event["done"].asInt64(), last) << what;
        last = event["done"].asInt64();
    }
    // Without this check a missing kind would show up only as -1 differing from the total; the
    // count gives the failure a clear message.
    EXPECT_GT(count, 0) << "no " << what << " progress";
    EXPECT_EQ(last, total) << what;
}

// The total of the first progress of a kind, -1 when there is none.
long long TotalOf(const std::vector<Json::Value>& events, const std::string& what) {
    // Tests that cannot know a total beforehand hand this one to ExpectProgressToTheEnd, which
    // then checks that later events repeat it and that the last one reaches it. The -1 for a
    // missing kind fails their lower bounds.
    for (const Json::Value& event : OfKind(events, "progress"))
        if (event["what"].asString() == what) return event["total"].asInt64();
    return -1;
}

// Newlines at the end are dropped first, or the last line would be empty. "a\nb\n" becomes "a\nb",
// its last newline is at 1, and the text from 2 is "b". Text without a newline is returned whole.
std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

} // namespace

class CliOutputTest : public DockTest {
protected:
    // Tests pass an empty dock when the port comes from --port, when the command needs no ring, or
    // when finding no dock is the point.
    void Configure(const std::string& server, const std::string& dock, bool signedIn = true) {
        ConfigureCli(DataFolder(), server, dock, signedIn);
    }
    // Each file of its own bytes, as the ring's are: the same bytes again
    // would be the same file, kept and sent once.
    void AddDataFile(const std::string& name, size_t size) {
        // The folder may be missing, since the failure test deletes the whole data folder before
        // each case. An existing folder is no error here.
        std::filesystem::create_directories(DataFolder() + "DEV");
        // The mark counts towards the size: the first file of 100 bytes is "1:" and 98 times 'r'.
        // size must be at least the length of the mark, because the subtraction below is unsigned
        // and would wrap round to a huge count.
        const std::string mark = std::to_string(++files_) + ":";
        std::ofstream(DataFolder() + "DEV/" + name) << mark << std::string(size - mark.size(), 'r');
    }
    // Counts the files written so far in this test, so writing the same name again still gives new
    // contents.
    int files_ = 0;
    ProcessResult Cli(std::vector<std::string> args) { return RunCli(std::move(args)); }
    // No Secret Service here: the plain token of session.ini is used.
    ScopedEnv noBus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    std::unique_ptr<CloudSim> cloud_;
};

TEST_F(CliOutputTest, JsonSyncIsEveryEventInOrderWithTheResultLast) {
    // Files arrive 12 bytes longer than the sizes asked for here: 3000 becomes 3012 and 500
    // becomes 512. The progress totals, the byte sum 3524 and the sizes the service receives all
    // include those bytes.
    StartSim({"--file", "41:3000", "--file", "42:500"});
    cloud_ = std::make_unique<CloudSim>();
    Configure(cloud_->Url(), Port());
    ProcessResult run = Cli({"--json", "sync"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<Json::Value> events = Events(run.out);
    ASSERT_FALSE(events.empty());

    // Every file of the ring, each named by its place in the sync.
    EXPECT_EQ(Stages(events),
              (std::vector<std::string>{"syncing-time", "syncing-alarms", "syncing-data",
                                        "syncing-data", "data-pulled", "analysing", "analysed"}));
    // Indexes 2 and 3 are the two "syncing-data" stages of the list above, and 4 is "data-pulled".
    // Files are numbered from 1 in the order they are pulled, not by their names 41 and 42.
    const auto stages = OfKind(events, "stage");
    EXPECT_EQ(stages[0]["text"].asString(), "正在同步时间 ...");
    EXPECT_EQ(stages[2]["file"].asInt(), 1);
    EXPECT_EQ(stages[3]["file"].asInt(), 2);
    EXPECT_EQ(stages[3]["text"].asString(), "正在同步数据 (文件 2) ...");
    EXPECT_EQ(stages[4]["files"].asInt(), 2);
    EXPECT_EQ(stages[4]["bytes"].asInt(), 3012 + 512);
    std::set<int> files;
    for (const Json::Value& progress : OfKind(events, "progress"))
        if (progress["what"].asString() == "download") files.insert(progress["file"].asInt());
    EXPECT_EQ(files, (std::set<int>{1, 2}));
    ExpectProgressToTheEnd(events, "download", 3012, 1);
    ExpectProgressToTheEnd(events, "download", 512, 2);
    // The size of the upload is not fixed here, so it is read from the first event and then used
    // as the expected end.
    EXPECT_GT(TotalOf(events, "upload"), 0);
    ExpectProgressToTheEnd(events, "upload", TotalOf(events, "upload"));
    EXPECT_FALSE(OfKind(events, "log").empty());
    // One matching cell among all the home events is enough; title, value and unit must match in
    // the same cell.
    bool heartRate = false;
    for (const Json::Value& cell : OfKind(events, "home"))
        heartRate |= cell["title"].asString() == "心率" && cell["value"].asString() == "72" &&
                     cell["unit"].asString() == "bpm";
    EXPECT_TRUE(heartRate) << run.out;

    const Json::Value& result = events.back();
    EXPECT_EQ(result["event"].asString(), "result");
    EXPECT_EQ(result["exit"].asInt(), 0);
    EXPECT_FALSE(result.isMember("error"));
    EXPECT_EQ(OfKind(events, "result").size(), 1u);
    // The sign-in token must not appear in either stream. The same check follows wherever a
    // signed-in run prints.
    EXPECT_EQ((run.out + run.err).find(kTestToken), std::string::npos);
    EXPECT_EQ(cloud_->Received("41.dat").size(), 3012u);
    EXPECT_EQ(cloud_->Received("42.dat").size(), 512u);
}

TEST_F(CliOutputTest, JsonDownloadAndUpload) {
    StartSim({"--file", "12345:5000"});
    // Nothing is configured yet; the port on the command line is enough for a download.
    ProcessResult download = Cli({"--port", Port(), "--json", "download"});
    EXPECT_EQ(download.exitCode, 0) << download.err;
    std::vector<Json::Value> events = Events(download.out);
    ASSERT_FALSE(events.empty());
    // Only a lower bound, since the transfer is longer than the 5000 bytes asked for; the service
    // later receives 5012.
    EXPECT_GE(TotalOf(events, "download"), 5000);
    ExpectProgressToTheEnd(events, "download", TotalOf(events, "download"));
    const std::string path = DataFolder() + "A1B2C3D4E5F6/12345.dat";
    // This has to be an ASSERT: the next line takes element 0, which must exist.
    ASSERT_EQ(OfKind(events, "file").size(), 1u);
    EXPECT_EQ(OfKind(events, "file")[0]["path"].asString(), path);
    EXPECT_EQ(events.back()["event"].asString(), "result");
    EXPECT_EQ(events.back()["code"].asInt(), 0);
    EXPECT_EQ(events.back()["text"].asString(), "成功！");
    EXPECT_EQ(events.back()["exit"].asInt(), 0);

    // The file just pulled goes up for analysis.
    cloud_ = std::make_unique<CloudSim>();
    // No dock is named, because upload works from the file the download left in the data folder.
    Configure(cloud_->Url(), "");
    ProcessResult upload = Cli({"--json", "upload"});
    EXPECT_EQ(upload.exitCode, 0) << upload.err;
    events = Events(upload.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(Stages(events), (std::vector<std::string>{"analysing", "analysed"}));
    EXPECT_GT(TotalOf(events, "upload"), 0);
    ExpectProgressToTheEnd(events, "upload", TotalOf(events, "upload"));
    EXPECT_FALSE(OfKind(events, "home").empty());
    EXPECT_EQ(events.back()["event"].asString(), "result");
    EXPECT_EQ(events.back()["exit"].asInt(), 0);
    // "code" comes with the result of a command to the ring, such as the download above. The
    // upload's result carries only the exit status.
    EXPECT_FALSE(events.back().isMember("code"));
    EXPECT_EQ((upload.out + upload.err).find(kTestToken), std::string::npos);
    EXPECT_EQ(cloud_->Received("12345.dat").size(), 5012u);
}

TEST_F(CliOutputTest, OnATerminalTheBarShowsAndTheLogOnlyWhenAsked) {
    StartSim({"--pace", "--file", "5:20000"});
    ProcessResult download = RunOnTerminal({"--port", Port(), "download"});
    EXPECT_EQ(download.exitCode, 0) << download.err;
    // A bar line redrawn in place, with its bytes and rate, ended before the
    // plain lines.
    // In the suite's Chinese locale: the bar's words are Chinese, its numbers the same.
    EXPECT_NE(download.out.find("\r下载     [####"), std::string::npos) << download.out;
    // The file is 20000 bytes, and 20000 / 1024 is 19.53, shown as 19.5. Twelve bytes more would
    // give 19.54 and the same text.
    EXPECT_NE(download.out.find("100%  19.5 KiB / 19.5 KiB"), std::string::npos) << download.out;
    // The finished bar clears the rest of its row and ends it before "file: " starts, so plain
    // text never lands on the bar's row.
    EXPECT_NE(download.out.find(" KiB/s  剩余 0:00\033[K\nfile: "), std::string::npos)
        << download.out;
    EXPECT_EQ(LastLine(download.out), "result: 0 成功！");

    cloud_ = std::make_unique<CloudSim>();
    Configure(cloud_->Url(), Port());
    struct Case {
        std::vector<std::string> args;
        bool logLines;
    };
    // The download above used 5, so the three syncs take 6, 7 and 8. They share one service and
    // one data folder, where a repeated number would leave nothing to upload and no upload bar to
    // find.
    int number = 6; // each ring's file its own: a file here already is not sent again
    for (const Case& c :
         {Case{{"sync"}, false}, Case{{"-v", "sync"}, true}, Case{{"--verbose", "sync"}, true}}) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        StartSim({"--file", std::to_string(number++) + ":2000"});
        // Repeated for each case because StartSim has just started another ring, whose port may
        // differ from the one configured before.
        Configure(cloud_->Url(), Port());
        ProcessResult sync = RunOnTerminal(c.args);
        EXPECT_EQ(sync.exitCode, 0) << sync.err;
        EXPECT_NE(sync.out.find("status: 正在同步时间 ...\n"), std::string::npos) << sync.out;
        EXPECT_NE(sync.out.find("status: 数据分析成功 ...\n"), std::string::npos) << sync.out;
        EXPECT_NE(sync.out.find("\r下载     ["), std::string::npos) << sync.out;
        EXPECT_NE(sync.out.find("\r上传     [####################] 100%"), std::string::npos)
            << sync.out;
        // Comparing the two booleans checks both directions: log lines must appear with -v or
        // --verbose and must be absent without them.
        EXPECT_EQ(sync.out.find("log: ") != std::string::npos, c.logLines) << sync.out;
        EXPECT_NE(sync.out.find("home: 心率 72 bpm\n"), std::string::npos) << sync.out;
        EXPECT_EQ(sync.out.find(kTestToken), std::string::npos);
    }
}

TEST_F(CliOutputTest, OnATerminalFlashDrawsItsBar) {
    StartSim();
    const auto image = ringsim::BuildRomImage(0x27, 512);
    const std::string path = data_ / "app.rom";
    // The stream is a temporary, destroyed at the end of this statement. That closes the file, so
    // the image is complete before korvi-cli opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    ProcessResult flash = RunOnTerminal({"--port", Port(), "flash", path});
    EXPECT_EQ(flash.exitCode, 0) << flash.err;
    EXPECT_NE(flash.out.find("\r刷机     ["), std::string::npos) << flash.out;
    EXPECT_NE(flash.out.find("100%"), std::string::npos) << flash.out;
    EXPECT_EQ(LastLine(flash.out), "result: 0 成功！");
    EXPECT_NE(flash.err.find("戒指已进入刷机模式\n"), std::string::npos) << flash.err;

    // The same in --json: the stages in order, the progress in bytes.
    StartSim();
    // The image file is reused, but the ring is a new one, so this run doesn't start from a ring
    // that has just been flashed.
    ProcessResult json = Cli({"--port", Port(), "--json", "flash", path});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const std::vector<Json::Value> events = Events(json.out);
    EXPECT_EQ(Stages(events), (std::vector<std::string>{"checking-mode", "flash-mode", "writing",
                                                        "verifying", "restarting"}));
    // The written total may exceed the 512 asked for, but must be a multiple of 64: 576 would pass
    // as 9 blocks, 600 would not.
    EXPECT_GE(TotalOf(events, "flash"), 512);
    EXPECT_EQ(TotalOf(events, "flash") % 64, 0); // whole blocks
    ExpectProgressToTheEnd(events, "flash", TotalOf(events, "flash"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["code"].asInt(), 0);
}

// Each failure: its exit status and the last line on stderr, the same line
// as the --json result's "error". In English, as the locale C.UTF-8 asks.
TEST_F(CliOutputTest, EveryFailureEndsWithWhatWentWrongAndWhatToDo) {
    // Set in this process for the whole test; the child processes inherit it.
    ScopedEnv english("LC_ALL", "C.UTF-8");
    struct Case {
        const char* name;
        std::vector<std::string> ringsim; // empty: no simulator
        // An empty list starts no service, while a list holding one empty string starts it without
        // options. Two forms are needed because an empty list already means none.
        std::vector<std::string> cloudsim;
        const char* server; // when no cloudsim
        bool signedIn;
        bool dataFile; // a data file waits for upload
        std::vector<std::string> args;
        // Only the beginning of the line is compared, so an entry may stop before details it
        // doesn't pin down. SERVER and IMAGE are replaced in the same way as PORT.
        std::string lineStart; // after "korvi-cli: "; PORT stands for the port
        // Searched for anywhere in the line. An empty string is found in every line, so it asks
        // for nothing.
        const char* fix;
    };
    // Never created, so the flash command meets a path with no file behind it.
    const std::string image = data_ / "missing.rom";
    const Case cases[] = {
        {"no dock", {}, {}, "", true, false, {"info"}, "no dock found", "fix: plug the dock in"},
        {"no dock to find", {}, {}, "", true, false, {"find"}, "no dock found", "fix: plug"},
        {"port gone",
         {},
         {},
         "",
         true,
         false,
         {"--port", "/dev/no-such-dock", "set-time"},
         "cannot open the dock's port /dev/no-such-dock (No such file or directory)",
         "fix: plug the dock in"},
        {"ring silent",
         {"--silent"},
         {},
         "",
         true,
         false,
         {"--port", "PORT", "info"},
         "no ring answered on PORT",
         "fix: seat the ring"},
        {"ring refuses",
         {"--refuse"},
         {},
         "",
         true,
         false,
         {"--port", "PORT", "set-time"},
         "the ring refused the request on PORT (result 1)",
         "fix: seat the ring"},
        {"short file",
         {"--file", "1:100", "--short-file", "3"},
         {},
         "",
         true,
         false,
         {"--port", "PORT", "download"},
         "the ring's answer was garbled on PORT (result 14)",
         "fix: seat the ring"},
        {"no image",
         {},
         {},
         "",
         true,
         false,
         {"--port", "/dev/null", "flash", image},
         "cannot use the firmware image",
         ""},
        {"not verified",
         {"--verify-response", "1"},
         {},
         "",
         true,
         false,
         {"--port", "PORT", "flash", "IMAGE"},
         "the ring did not confirm the written firmware on PORT",
         "fix: keep the dock plugged in and run the same flash again"},
        {"not signed in", {}, {""}, "", false, true, {"upload"}, "not signed in", "fix: sign in"},
        {"token refused",
         {},
         {"--invalid-token"},
         "",
         true,
         true,
         {"upload"},
         "the service refused the sign-in",
         "fix: sign in again in korvi"},
        {"service not reachable",
         {},
         {},
         "http://127.0.0.1:1",
         true,
         true,
         {"upload"},
         "the request to the service at http://127.0.0.1:1 failed: cannot connect to the "
         "service (the connection was refused, or the network is down)",
         "fix: check the network and setting.ini's \"Server\""},
        {"reply not usable",
         {},
         {"--fault", "not-json@/upload2"},
         "",
         true,
         true,
         {"upload"},
         "the request to the service at SERVER failed: the service's reply could not be used",
         "fix: run again later"},
        {"service did not analyse",
         {},
         {"--upload-fails"},
         "",
         true,
         true,
         {"upload"},
         "the service at SERVER did not analyse the data",
         "fix: run again later"},
        {"nothing to upload",
         {},
         {""},
         "",
         true,
         false,
         {"upload"},
         "no data files to upload",
         "fix: pull the ring's data first"},
        {"sync without the dock",
         {},
         {""},
         "",
         true,
         false,
         {"--port", "/dev/no-such-dock", "sync"},
         "cannot open the dock's port /dev/no-such-dock",
         "fix: plug the dock in"},
        {"sync refused",
         {"--refuse"},
         {""},
         "",
         true,
         false,
         {"--port", "PORT", "sync"},
         "the ring refused the request on PORT (result 1)",
         "fix: seat the ring"},
    };
    // Written once before the loop; the case that flashes a usable image names it through IMAGE.
    const std::string rom = data_ / "app.rom";
    {
        const auto bytes = ringsim::BuildRomImage(0x27, 256);
        std::ofstream(rom, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no data files, no ring and no service, so nothing left by the case
        // before can change its failure.
        std::filesystem::remove_all(DataFolder());
        sim_.reset();
        cloud_.reset();
        if (!c.ringsim.empty()) StartSim(c.ringsim);
        std::string server = c.server;
        if (!c.cloudsim.empty()) {
            // A copy, because the case is const and its single empty string must not reach the
            // simulator as an option.
            std::vector<std::string> options = c.cloudsim;
            if (options[0].empty()) options.clear();
            cloud_ = std::make_unique<CloudSim>(options);
            server = cloud_->Url();
        }
        Configure(server, "", c.signedIn);
        if (c.dataFile) AddDataFile("3.dat", 100);
        // Fills in values known only at run time. Port() is read at each call, so the result
        // follows the ring running at that moment. The inner loop repeats until the mark is gone,
        // so a value must not contain its own mark or the loop would never end.
        auto replace = [&](std::string text) {
            for (const auto& [mark, value] : {std::pair<std::string, std::string>{"PORT", Port()},
                                              {"SERVER", server},
                                              {"IMAGE", rom}})
                for (size_t at; (at = text.find(mark)) != std::string::npos;)
                    text.replace(at, mark.size(), value);
            return text;
        };
        auto argsFor = [&] {
            std::vector<std::string> args;
            for (const std::string& arg : c.args)
                args.push_back(replace(arg));
            return args;
        };
        const std::string start = "korvi-cli: " + replace(c.lineStart);

        ProcessResult plain = Cli(argsFor());
        EXPECT_EQ(plain.exitCode, 1) << plain.err;
        const std::string line = LastLine(plain.err);
        // rfind with position 0 can match only at the very start, which makes this a test of how
        // the line begins.
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        EXPECT_NE(line.find(c.fix), std::string::npos) << line;
        EXPECT_EQ(plain.out.find(kTestToken), std::string::npos);

        // The same again in --json, on a fresh ring.
        if (!c.ringsim.empty()) StartSim(c.ringsim);
        // The counter gives 3.dat new bytes, so the second run has a file to send whatever the
        // first did with the old one.
        if (c.dataFile) AddDataFile("3.dat", 100);
        // Built again rather than reused, since the ring has been restarted and PORT may now stand
        // for another port. The last check of the loop calls replace again for the same reason,
        // instead of using start.
        std::vector<std::string> args = argsFor();
        args.insert(args.begin(), "--json");
        ProcessResult json = Cli(args);
        EXPECT_EQ(json.exitCode, 1);
        const std::vector<Json::Value> events = Events(json.out);
        ASSERT_FALSE(events.empty()) << json.err;
        EXPECT_EQ(events.back()["event"].asString(), "result");
        EXPECT_EQ(events.back()["exit"].asInt(), 1);
        // Without the "korvi-cli: " in front, the line on stderr and the "error" member must be
        // the same text, so both ways of printing tell the user the same thing.
        EXPECT_EQ("korvi-cli: " + events.back()["error"].asString(), LastLine(json.err));
        EXPECT_EQ(events.back()["error"].asString().rfind(replace(c.lineStart), 0), 0u);
    }
}

// label and doctor print reports of their own, not events.
TEST_F(CliOutputTest, JsonIsRefusedWhereThereAreNoEvents) {
    ScopedEnv english("LC_ALL", "C.UTF-8");
    for (const char* command : {"label", "doctor"}) {
        ProcessResult run = Cli({"--json", command});
        // Status 2 sets a refused command line apart from the failures above, which exit with 1.
        // Standard output stays empty, so a reader of events gets no half-finished stream.
        EXPECT_EQ(run.exitCode, 2) << command;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_NE(run.err.find(std::string("--json is not available for ") + command),
                  std::string::npos);
    }
}

// The progress bar on terminals of 40 and 120 columns: no row the bar draws
// is wider than the terminal (a Chinese character takes two columns).
TEST_F(CliOutputTest, TheBarFitsTheTerminal) {
    for (unsigned short columns : {40, 120}) {
        SCOPED_TRACE(columns);
        StartSim({"--file", "7:60000"});
        ProcessResult run = RunOnTerminal({"--port", Port(), "download"}, columns);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("\r下载"), std::string::npos) << run.out;
        std::string row;
        size_t widest = 0;
        int bars = 0;
        // The loop runs one step past the end so that a last row without a line end is measured
        // too. "\r" ends a row as well as "\n", because each redraw of the bar starts with it.
        for (size_t i = 0; i <= run.out.size(); ++i) {
            if (i == run.out.size() || run.out[i] == '\r' || run.out[i] == '\n') {
                // The clearing sequence is three bytes that take no columns, so it is cut out
                // before the row is measured.
                const size_t clear = row.find("\033[K");
                if (clear != std::string::npos) row.erase(clear, 3);
                if (row.rfind("下载", 0) == 0) { // a row of the bar
                    ++bars;
                    // Measured in columns, not bytes: "下载" is 6 bytes long but takes 4 columns.
                    widest = std::max(widest, korvi::TerminalColumns(row));
                }
                row.clear();
            } else {
                row += run.out[i];
            }
        }
        EXPECT_GT(bars, 0) << run.out;
        // Strictly less, so a bar on a terminal of 40 columns may fill at most 39 of them.
        EXPECT_LT(widest, columns) << run.out;
    }
}

// Texts from outside (the ring's name, the service's home texts) with any
// bytes: invalid UTF-8, NUL, escape sequences, BEL, C1 controls, Chinese. In
// every mode the output is valid UTF-8 (strict JSON in --json), no control
// character of theirs reaches it raw, and the result and exit status are
// those of a plain name.
TEST_F(CliOutputTest, OutsideTextsNeverReachTheOutputRaw) {
    // The bytes are passed to the simulators as hex because a command-line argument ends at its
    // first NUL, so that case could not be passed as it is.
    const struct {
        const char* name;
        const char* hex;
    } texts[] = {
        {"0xFF", "6bff"},
        {"lone continuation bytes", "6b80bf"},
        {"NUL", "6b0062"},
        {"a title change", "1b5d303b6f776e6564070a"},
        {"a cleared screen", "1b5b324a1b5b48"},
        {"BEL", "0707"},
        {"a C1 control", "c29b324a"},
        {"a Chinese name", "e6888ae68c87e4b880e58fb7"},
    };
    enum class Mode { Plain, Terminal, Json };
    // Valid text survives the trip to wide characters and back unchanged. The check relies on the
    // conversion not giving invalid bytes back as they were.
    auto valid = [](const std::string& bytes) {
        return korvi::WideToUtf8(korvi::Utf8ToWide(bytes)) == bytes;
    };
    // No byte of a control character but line ends, and the bar's own
    // carriage return and ESC [K.
    auto raw = [](std::string out) {
        // The bar's own clearing sequences go first, since the ESC in them would count as a
        // control character below. out is a copy, so the text shown on a failure is still
        // complete.
        for (size_t at; (at = out.find("\033[K")) != std::string::npos;)
            out.erase(at, 3);
        for (size_t i = 0; i < out.size(); ++i) {
            // char may be signed. Bytes from 0x80 up would then be negative and less than 0x20,
            // and every Chinese character would count as a control.
            const unsigned char c = static_cast<unsigned char>(out[i]);
            if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F) return true;
            // In UTF-8 the C1 controls are C2 followed by 80 to 9F, so the pair is tested. The
            // second byte alone proves nothing: "心" is E5 BF 83 and ends in that range.
            if (c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(out[i + 1]) <= 0x9F)
                return true;
        }
        return false;
    };
    for (const auto& text : texts) {
        for (Mode mode : {Mode::Plain, Mode::Terminal, Mode::Json}) {
            SCOPED_TRACE(std::string(text.name) + (mode == Mode::Plain      ? " plain"
                                                   : mode == Mode::Terminal ? " terminal"
                                                                            : " json"));
            auto run = [&](std::vector<std::string> args) {
                if (mode == Mode::Json) args.insert(args.begin(), "--json");
                return mode == Mode::Terminal ? RunOnTerminal(args) : Cli(args);
            };
            // The ring's name.
            StartSim({"--name-hex", text.hex});
            ProcessResult info = run({"--port", Port(), "info"});
            // The service's home texts, after an upload.
            cloud_ =
                std::make_unique<CloudSim>(std::vector<std::string>{"--home-value-hex", text.hex});
            Configure(cloud_->Url(), "");
            // The name is the same in all 24 rounds, 8 texts in 3 modes, but the counter makes the
            // contents new each time, so there is something to upload in every round.
            AddDataFile("1.dat", 100);
            ProcessResult upload = run({"upload"});
            for (const ProcessResult* r : {&info, &upload}) {
                EXPECT_EQ(r->exitCode, 0) << r->out << r->err;
                EXPECT_TRUE(valid(r->out)) << r->out;
                EXPECT_TRUE(valid(r->err)) << r->err;
                EXPECT_FALSE(raw(r->out)) << r->out;
                EXPECT_FALSE(raw(r->err)) << r->err;
            }
            if (mode == Mode::Json) {
                for (const ProcessResult* r : {&info, &upload}) {
                    const auto events = Events(r->out);
                    ASSERT_FALSE(events.empty());
                    EXPECT_EQ(events.back()["event"].asString(), "result");
                    EXPECT_EQ(events.back()["exit"].asInt(), 0);
                }
            } else {
                // These two lines show that the reports were still printed around the odd text,
                // which the checks above would not notice if the output were empty.
                EXPECT_NE(info.out.find("mode: BBBB"), std::string::npos) << info.out;
                EXPECT_NE(upload.out.find("home: 步数 "), std::string::npos) << upload.out;
            }
        }
    }
}
