// korvi-cli stopped by SIGTERM or Ctrl+C, signed in with the token in a real
// Secret Service (run by tests/with-keyring.sh): its threads start with the
// session's load, and whichever thread the kernel gives the signal to, a
// command with a job ends the orderly way. A command with no job to finish
// ends at the signal at once, even while it waits.
#include "cli_fixture.h"
#include "lock_waiter.h"
#include "platform/file_lock.h"
#include "platform/ini_file.h"
#include "shell/data_lock.h"
#include "shell/settings.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Waits (at most 20 s) until holds() is true, looking again every 10 ms.
bool WaitUntil(const std::function<bool()>& holds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// What an interrupted run must not leave in the data folder: the file of a
// download that did not end, or an upload's archive.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "yoki.tmp" || (name.rfind("upload-", 0) == 0 && name.find(".zip") != name.npos))
            found.push_back(entry.path().string());
    }
    return found;
}

// The last line of text, without its end.
std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

// A --json event line parsed; null when it is not one.
Json::Value Event(const std::string& line) {
    Json::Value event;
    std::istringstream in(line);
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &event, &errors)) return Json::Value();
    return event;
}

// korvi-cli started with its output in files, for a command that may print
// nothing before it is stopped.
class QuietChild {
public:
    QuietChild(std::vector<std::string> args, const std::string& outPath,
               const std::string& errPath) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~QuietChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }
    QuietChild(const QuietChild&) = delete;
    QuietChild& operator=(const QuietChild&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signo) const { ::kill(pid_, signo); }
    // Waits for its end: its wait status.
    int Wait() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) != pid_) status = -1;
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

} // namespace

class StopSignalTest : public DockTest {
protected:
    ScopedEnv english_{"LC_ALL", "C.UTF-8"}; // the lines compared are the English ones

    // Signed in the way the window does it: the account's names in
    // session.ini, its token in the Secret Service alone.
    void SignIn(const std::string& server, const std::string& dock) {
        ConfigureCli(DataFolder(), server, dock, false);
        korvi::Settings settings;
        settings.session = {L"tester", kTestToken, "mobile", "10086", ""};
        ASSERT_TRUE(korvi::SaveSettingsGroup(korvi::SettingsGroup::Session, settings));
        ASSERT_EQ(korvi::StoreSessionToken(kTestToken), korvi::SecretResult::Ok);
        ASSERT_EQ(korvi::ReadIniValue(DataFolder() + "session.ini", L"Account", L"Token"), L"");
    }
};

TEST_F(StopSignalTest, AJobStoppedWithItsTokenInTheSecretServiceEndsInOrder) {
    struct Case {
        const char* command;
        int signo;
        int exitStatus;
        const char* error; // the result's and standard error's last line; none for watch
    };
    const std::vector<Case> cases = {
        {"sync", SIGTERM, 1, "stopped by SIGTERM; unfinished files were removed"},
        {"sync", SIGINT, 130, "stopped by SIGINT; unfinished files were removed"},
        {"upload", SIGTERM, 1, "stopped by SIGTERM; unfinished files were removed"},
        {"upload", SIGINT, 130, "stopped by SIGINT; unfinished files were removed"},
        // watch ends at either as it should, with success.
        {"watch", SIGTERM, 0, nullptr},
        {"watch", SIGINT, 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::string command = c.command;
        SCOPED_TRACE(command + " " + (c.signo == SIGINT ? "SIGINT" : "SIGTERM"));
        const bool upload = command == "upload";
        fs::remove_all(DataFolder());
        // A data file of seconds at the line's pace; an upload whose answer
        // does not come while the service runs.
        StartSim({"--pace", "--file", "1:60000"});
        CloudSim cloud(upload ? std::vector<std::string>{"--fault", "hang@/upload2"}
                              : std::vector<std::string>{});
        SignIn(cloud.Url(), Port());
        if (upload) Touch(DataFolder() + "DEV/1.dat", "ring data");

        const std::string errFile = data_.Path() + "/stderr.txt";
        std::vector<std::string> args{KORVI_CLI_PATH, "--json", command};
        if (command == "watch") args.insert(args.begin() + 1, {"--port", Port()});
        ChildProcess child(args, errFile);
        std::string out = child.FirstLine() + "\n";
        // Under way: the data file's first bytes came, or the service has
        // the upload's archive.
        if (upload) {
            ASSERT_TRUE(WaitUntil([&] {
                return cloud.WholeRequests().find("=== POST /upload2") != std::string::npos;
            })) << out;
        } else {
            for (std::string line = child.FirstLine();
                 Event(line)["event"].asString() != "progress";) {
                line = child.NextLine(std::chrono::seconds(20));
                ASSERT_NE(line, "") << "no progress came:\n" << out << ReadFile(errFile);
                out += line + "\n";
            }
        }

        const int status = child.Stop(c.signo);
        for (std::string line; !(line = child.NextLine(std::chrono::seconds(5))).empty();)
            out += line + "\n";
        const std::string err = ReadFile(errFile);
        EXPECT_EQ(status, c.exitStatus) << out << err;
        const Json::Value result = Event(LastLine(out));
        EXPECT_EQ(result["event"].asString(), "result") << out;
        EXPECT_EQ(result["exit"].asInt(), c.exitStatus) << out;
        if (c.error) {
            EXPECT_EQ(result["error"].asString(), c.error) << out;
            EXPECT_EQ(LastLine(err), std::string("korvi-cli: ") + c.error) << err;
        } else {
            EXPECT_FALSE(result.isMember("error")) << out;
        }
        EXPECT_EQ(Leftovers(DataFolder()), std::vector<std::string>{});
        if (upload) {
            EXPECT_TRUE(fs::exists(DataFolder() + "DEV/1.dat")); // for the next upload
        } else {
            // The ring was told to stop sending and keeps its file.
            EXPECT_TRUE(sim_->WaitForState("stops", "1"))
                << ::testing::PrintToString(sim_->Requests());
            EXPECT_EQ(sim_->Requests().back(), "13");
            EXPECT_EQ(sim_->ReadState()["files-left"], "1");
        }
    }
}

// The archive's commands wait for another program's run on the data folder
// with nothing to finish in order: a signal ends the wait, and the command,
// at once (the lock is let go just after it: a command that ignored the
// signal would go on and end by itself).
TEST_F(StopSignalTest, ACommandWithNoJobEndsAtTheSignalWhileItWaits) {
    struct Case {
        std::vector<std::string> args;
        int signo;
    };
    const std::string zip = data_.Path() + "/week.zip";
    const std::vector<Case> cases = {
        {{"archive"}, SIGTERM},
        {{"archive"}, SIGINT},
        {{"export", zip}, SIGTERM},
        {{"export", zip}, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.signo == SIGINT ? " SIGINT" : " SIGTERM"));
        fs::remove_all(DataFolder());
        StartSim();
        SignIn("http://127.0.0.1:9", Port());
        korvi::FileLock other;
        const std::string lock = korvi::DataLockPath(DataFolder());
        ASSERT_EQ(other.Lock(lock, 0), korvi::FileLock::Result::Locked);

        std::vector<std::string> args{KORVI_CLI_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        QuietChild child(args, data_.Path() + "/stdout.txt", data_.Path() + "/stderr.txt");
        ASSERT_TRUE(child.Started());
        const bool waiting = WaitForOpens(lock, 2);
        child.Signal(c.signo);
        other.Unlock();
        const int status = child.Wait();
        ASSERT_TRUE(waiting) << "korvi-cli did not wait for the data folder";
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, c.signo)
            << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "\n"
            << ReadFile(data_.Path() + "/stderr.txt");
        EXPECT_FALSE(fs::exists(zip));
    }
}
