// korvi-cli as a normal user meets what root never does: a data file or a
// data folder of another user's (root's, after a command run with sudo), a
// history.db made read-only, a dock port of a group the user never joined.
// Each is said with the fix that works for this user, nothing is lost and
// nothing is called success that was not.
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "other_owner.h"
#include "sync/summary_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string UserName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : std::to_string(::geteuid());
}

// What korvi-cli says to give a path of root's back to this user.
std::string ChownFix(const std::string& path) {
    return path + " belongs to root: give it back to " + UserName() + " with 'sudo chown -R " +
           UserName() + " " + path + "'";
}

std::string LastLine(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// korvi-cli with the data folder below dataHome, no Secret Service, English.
ProcessResult Cli(const std::string& dataHome, std::vector<std::string> args) {
    args.insert(args.begin(), KORVI_CLI_PATH);
    return RunProcess(std::move(args), {"XDG_DATA_HOME=" + dataHome, "LC_ALL=C.UTF-8"});
}

// A signed-in data folder under dataHome for the service at server.
void SignIn(const std::string& dataHome, const std::string& server) {
    fs::create_directories(dataHome + "/korvi");
    std::ofstream(dataHome + "/korvi/setting.ini") << "[Setting]\nServer=" << server << "\n";
    std::ofstream(dataHome + "/korvi/session.ini") << "[Account]\nName=tester\nToken=" << kTestToken
                                                   << "\nSocialType=mobile\nSocialId=10086\n";
}

// Moves a file of another user's in for one scope, and back: the folder it
// lands in is on the file system of the fixture's folder.
class MovedIn {
public:
    MovedIn(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {
        std::error_code ec;
        fs::rename(from_, to_, ec);
        moved_ = !ec;
    }
    ~MovedIn() {
        std::error_code ec;
        if (moved_) fs::rename(to_, from_, ec);
    }
    MovedIn(const MovedIn&) = delete;
    MovedIn& operator=(const MovedIn&) = delete;
    bool Moved() const { return moved_; }

private:
    std::string from_, to_;
    bool moved_ = false;
};

size_t Uploads(const CloudSim& service) {
    size_t uploads = 0;
    const std::string log = service.Requests();
    for (size_t at = 0; (at = log.find("/upload2", at)) != std::string::npos; ++at)
        ++uploads;
    return uploads;
}

// A folder of the test's own beside root's fixture file (on its file
// system, so that the file can be moved in), removed with what is in it.
struct WorkFolder {
    explicit WorkFolder(const std::string& beside) {
        std::string pattern = fs::path(beside).parent_path() / "work-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    std::string path;
};

} // namespace

// Root's data file among the user's: the user's go, root's stays and is
// named with its fix, again at the next upload, and never as success.
TEST(NormalUser, ADataFileOfAnotherUserStaysAndTheOthersGo) {
    const OtherOwnerFile roots = FindOtherOwnerFile("data-file.dat");
    if (!roots.skip.empty()) GTEST_SKIP() << roots.skip;
    ASSERT_TRUE(roots.problem.empty()) << roots.problem;
    const WorkFolder work(roots.path);
    ASSERT_FALSE(work.path.empty());
    CloudSim service;
    SignIn(work.path, service.Url());
    const std::string device = work.path + "/korvi/A1B2C3D4E5F6/";
    Touch(device + "1.dat", "the user's data");
    MovedIn in(roots.path, device + "2.dat");
    ASSERT_TRUE(in.Moved());

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const ProcessResult upload = Cli(work.path, {"upload"});
        EXPECT_EQ(upload.exitCode, 1) << upload.out << upload.err;
        EXPECT_EQ(LastLine(upload.err),
                  "korvi-cli: data files could not be sent: cannot read " + device +
                      "2.dat: Permission denied; fix: " + ChownFix(device + "2.dat") +
                      ", then upload again (the files stay where they are)");
        // The user's file went the first time only.
        EXPECT_EQ(upload.out.find("Analysis succeeded ...") != std::string::npos, run == 0)
            << upload.out;
    }
    EXPECT_EQ(Uploads(service), 1u); // the user's file, once; root's never
    EXPECT_EQ(service.Received("1.dat"), "the user's data");
    EXPECT_FALSE(fs::exists(device + "1.dat"));
    EXPECT_EQ(fs::file_size(device + "2.dat"), std::string("root's ring data\n").size());
}

// A data folder of root's, closed to this user or only readable: every
// command that needs it says whose it is and how to give it back, and the
// ring keeps its data.
TEST(NormalUser, ADataFolderOfAnotherUserIsNamedWithItsFix) {
    struct Case {
        const char* home;
        std::vector<std::pair<std::string, std::string>> said; // command, last line's start
    };
    const Case cases[] = {
        {"data-home",
         {{"sync", "cannot read %/setting.ini: Permission denied; "},
          {"upload", "cannot read %/setting.ini: Permission denied; "},
          {"history", "cannot read %/setting.ini: Permission denied; "},
          {"archive", "cannot read %/setting.ini: Permission denied; "}}},
        {"data-home-open",
         {{"sync", "cannot lock the data folder %/: Permission denied; fix: "},
          {"upload", "cannot lock the data folder %/: Permission denied; fix: "},
          {"history", "cannot read the history: %/history.db: Permission denied; fix: "}}},
    };
    RingSim ring({"--file", "1:500"});
    ASSERT_FALSE(ring.Port().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        const OtherOwnerFile home = FindOtherOwnerFile(c.home);
        if (!home.skip.empty()) GTEST_SKIP() << home.skip;
        ASSERT_TRUE(home.problem.empty()) << home.problem;
        const std::string folder = home.path + "/korvi";
        const std::string fix = ChownFix(folder);
        for (const auto& [command, start] : c.said) {
            SCOPED_TRACE(command);
            std::string line = start;
            line.replace(line.find('%'), 1, folder);
            const ProcessResult run = Cli(home.path, {"--port", ring.Port(), command});
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            EXPECT_EQ(LastLine(run.err), "korvi-cli: " + line + fix);
        }
    }
    EXPECT_EQ(ring.ReadState()["files"], "1:500");
    EXPECT_EQ(ring.ReadState()["files-acked"], "0");

    const OtherOwnerFile home = FindOtherOwnerFile("data-home");
    const std::string folder = home.path + "/korvi";
    const std::string fix = ChownFix(folder);
    const ProcessResult doctor = Cli(home.path, {"--port", ring.Port(), "doctor"});
    EXPECT_EQ(doctor.exitCode, 1);
    EXPECT_NE(doctor.out.find("FAIL  data folder: " + folder + "/ is not writable (" + folder +
                              ": Permission denied); fix: " + fix + "\n"),
              std::string::npos)
        << doctor.out;
    EXPECT_NE(doctor.out.find("FAIL  settings: cannot read " + folder +
                              "/session.ini: Permission denied; fix: " + fix + "\n"),
              std::string::npos)
        << doctor.out;
}

// A history.db made read-only is listed, also in a folder this user may not
// write; a sync beside it succeeds and says why its summary waits, which the
// history lists once the file is writable again.
TEST(NormalUser, AReadOnlyHistoryIsReadAndLeftAsItIs) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as a normal user: root writes every file";
    TempDir home;
    CloudSim service;
    SignIn(home.Path(), service.Url());
    RingSim ring({"--file", "1:500"});
    ASSERT_FALSE(ring.Port().empty());
    // The service's summary is recorded by a first sync, then the file is
    // made read-only.
    ASSERT_EQ(Cli(home.Path(), {"--port", ring.Port(), "sync"}).exitCode, 0);
    const std::string folder = home / "korvi";
    const std::string history = folder + "/" + korvi::SummaryHistory::kFileName;
    const ProcessResult before = Cli(home.Path(), {"history", "--csv"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    ASSERT_NE(before.out.find("\r\n2"), std::string::npos) << before.out; // a day's line
    ASSERT_EQ(::chmod(history.c_str(), 0400), 0);
    const std::string bytes = ReadFile(history);

    for (const mode_t folderMode : {0700, 0500}) {
        SCOPED_TRACE(folderMode);
        ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
        const ProcessResult listed = Cli(home.Path(), {"history", "--csv"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(listed.out, before.out);
        EXPECT_EQ(listed.err, "");
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    // The service's summaries are of the second they are fetched in: the
    // next one is new once the clock has passed the first one's.
    const std::time_t first = std::time(nullptr);
    while (std::time(nullptr) == first)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RingSim next({"--file", "2:500"});
    const ProcessResult sync = Cli(home.Path(), {"--port", next.Port(), "sync"});
    EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    EXPECT_EQ(service.Received("2.dat").size(), 512u);
    const std::string cause =
        history + " is read-only for this user (owner " + UserName() + ", mode 0400)";
    EXPECT_EQ(LastLine(sync.err),
              "korvi-cli: The summary was not written to the history: " + cause +
                  "; it is kept (1 waiting) and written once the history "
                  "can take it");
    EXPECT_EQ(ReadFile(history), bytes);
    const ProcessResult waiting = Cli(home.Path(), {"history", "--csv"});
    EXPECT_EQ(waiting.exitCode, 0) << waiting.err;
    EXPECT_EQ(waiting.err,
              "korvi-cli: 1 fetched summaries are not in the history yet: " + cause + "\n");
    EXPECT_EQ(ReadFile(history), bytes);

    // Writable again: the summary kept goes in, and nothing waits.
    ASSERT_EQ(::chmod(history.c_str(), 0600), 0);
    const std::string kept = ReadFile(fs::directory_iterator(folder + "/history-pending")->path());
    const ProcessResult after = Cli(home.Path(), {"history", "--csv"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.err, "");
    EXPECT_TRUE(fs::is_empty(folder + "/history-pending"));
    korvi::HomeReply reply;
    korvi::DaySummary summary;
    ASSERT_TRUE(korvi::ParseHomeReply(kept, reply));
    ASSERT_TRUE(korvi::SummaryOfReply(reply, summary));
    EXPECT_NE(after.out.find("\r\n" + summary.day + "," + summary.time + ","), std::string::npos)
        << after.out;
}

// A history.db of root's (after `sudo korvi-cli sync`): the history names
// the chown that gives it back, and a sync beside it succeeds and says whose
// it is.
TEST(NormalUser, AHistoryOfAnotherUserNamesItsChown) {
    const OtherOwnerFile roots = FindOtherOwnerFile("data-file.dat");
    if (!roots.skip.empty()) GTEST_SKIP() << roots.skip;
    ASSERT_TRUE(roots.problem.empty()) << roots.problem;
    const WorkFolder work(roots.path);
    ASSERT_FALSE(work.path.empty());
    CloudSim service;
    SignIn(work.path, service.Url());
    const std::string history = work.path + "/korvi/" + korvi::SummaryHistory::kFileName;
    MovedIn in(roots.path, history);
    ASSERT_TRUE(in.Moved());

    const ProcessResult listed = Cli(work.path, {"history"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(LastLine(listed.err), "korvi-cli: cannot read the history: " + history +
                                        ": Permission denied; fix: " + ChownFix(history));
    RingSim ring({"--file", "1:500"});
    ASSERT_FALSE(ring.Port().empty());
    const ProcessResult sync = Cli(work.path, {"--port", ring.Port(), "sync"});
    EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    EXPECT_EQ(LastLine(sync.err),
              "korvi-cli: The summary was not written to the history: this user may not open " +
                  history +
                  " (owner root, mode 0600); it is kept (1 waiting) and written once the "
                  "history can take it");
}

// A dock port of group dialout, which this user never joined: korvi-cli
// names the group to join beside the udev rule, and the doctor the user.
TEST(NormalUser, APortOfAGroupNotJoinedNamesTheGroup) {
    const OtherOwnerFile port = FindOtherOwnerFile("dialout-0660");
    if (!port.skip.empty()) GTEST_SKIP() << port.skip;
    ASSERT_TRUE(port.problem.empty()) << port.problem;
    const OtherOwnerFile writeOnly = FindOtherOwnerFile("dialout-0620");
    ASSERT_TRUE(writeOnly.problem.empty()) << writeOnly.problem;
    TempDir home;
    SignIn(home.Path(), "http://127.0.0.1:9");

    const std::string rule = "install korvi's udev rule 60-korvi-dock.rules (the korvi package "
                             "does; from source copy resources/linux/60-korvi-dock.rules to "
                             "/etc/udev/rules.d/), run 'sudo udevadm control --reload-rules && "
                             "sudo udevadm trigger' and plug the dock in again";
    const struct {
        std::string port;
        std::string fix;
    } cases[] = {
        {port.path, rule + ", or run 'sudo usermod -aG dialout $USER' and log in again; "
                           "'korvi-cli doctor' checks all of this"},
        // The group may only write: joining it is no fix.
        {writeOnly.path, rule + "; 'korvi-cli doctor' checks all of this"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const ProcessResult info = Cli(home.Path(), {"--port", c.port, "info"});
        EXPECT_EQ(info.exitCode, 3) << info.out << info.err;
        EXPECT_EQ(LastLine(info.err), "korvi-cli: cannot open the dock's port " + c.port +
                                          ": permission denied for this user; fix: " + c.fix);
    }
    std::ofstream(home / "korvi/setting.ini", std::ios::app) << "Dock=" << port.path << "\n";
    const ProcessResult doctor = Cli(home.Path(), {"doctor"});
    EXPECT_NE(doctor.out.find("FAIL  port access: " + port.path +
                              " (root:dialout -rw-rw----): " + UserName() + " may not open it"),
              std::string::npos)
        << doctor.out;
    EXPECT_NE(doctor.out.find("'sudo usermod -aG dialout " + UserName() + "'"), std::string::npos)
        << doctor.out;
}
