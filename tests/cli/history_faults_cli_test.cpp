// korvi-cli sync beside a history that cannot take the summary it fetched:
// the sync succeeds and says why, with the cause in its --json stage; the
// summary is kept and goes in once, at the next history that can take it;
// a sync killed before it wrote the history loses nothing either.
#include "cli_fixture.h"
#include "schema_version.h"
#include "sync/history_keeper.h"
#include "sync/pending_replies.h"
#include "sync/summary_history.h"
#include "write_lock_holder.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

const HistoryAccount kAccount{"mobile", "10086"};

std::vector<Json::Value> JsonLines(const std::string& text) {
    std::vector<Json::Value> events;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        Json::Value value;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream one(line);
        EXPECT_TRUE(Json::parseFromStream(builder, one, &value, &errors)) << line;
        events.push_back(value);
    }
    return events;
}

std::string UserName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : std::to_string(::geteuid());
}

// The summary a kept reply or home.dat holds.
DaySummary SummaryIn(const std::string& file) {
    HomeReply reply;
    DaySummary summary;
    EXPECT_TRUE(ParseHomeReply(ReadFile(file), reply)) << file;
    EXPECT_TRUE(SummaryOfReply(reply, summary)) << file;
    return summary;
}

// The service's summary is of the second it is fetched in: one fetched after
// this is new to a history that has the one before.
void WaitForTheNextSecond() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int64_t RowsOf(const std::string& file, const DaySummary& summary) {
    SqliteDb db;
    if (!db.Open(file, 1000)) return -1;
    SqliteStatement count = db.Prepare("SELECT COUNT(*) FROM summary WHERE day = ?1 AND time = ?2");
    count.Bind(1, summary.day);
    count.Bind(2, summary.time);
    return count.Step() && count.HasRow() ? count.Integer(0) : -1;
}

} // namespace

class HistoryFaultsCliTest : public DockTest {
protected:
    void SetUp() override {
        StartSim({"--file", "41:3000"});
        ConfigureCli(DataFolder(), cloud_.Url(), sim_->Port());
        // A history of an earlier day, opened once for the account: whatever
        // the sync fetches is new to it.
        SummaryHistory history;
        ASSERT_TRUE(OpenHistory(history, DataFolder(), kAccount)) << history.Error();
        DaySummary earlier;
        earlier.day = "2026-01-01";
        earlier.time = "08:00:00";
        earlier.rows[0].present = true;
        ASSERT_EQ(history.Record(kAccount, earlier), RecordResult::Recorded);
    }
    ProcessResult Cli(std::vector<std::string> args) {
        ScopedEnv english("LC_ALL", "C.UTF-8"); // the lines below are English
        return RunCli(std::move(args));
    }
    std::string File() const { return DataFolder() + SummaryHistory::kFileName; }

    CloudSim cloud_;
};

TEST_F(HistoryFaultsCliTest, ASyncSaysWhyTheHistoryDidNotTakeItsSummaryAndSucceeds) {
    const bool root = ::geteuid() == 0;
    std::unique_ptr<WriteLockHolder> lock;
    const std::string aside = DataFolder() + "history.db.aside";
    struct Fault {
        const char* cause;
        bool normalUser;  // root writes every file: skipped as root
        std::string said; // the cause's words in the line
        std::function<void()> make, mend;
    };
    const Fault faults[] = {
        // Another program's write: the sync waits its while, then goes on.
        {"busy", false, "another korvi program is writing " + File(),
         [&] {
             lock = std::make_unique<WriteLockHolder>(File());
             ASSERT_TRUE(lock->Held());
         },
         [&] { lock.reset(); }},
        {"broken", false,
         File() + " is not a usable database (file is not a database); move it aside and a new "
                  "history is begun",
         [&] {
             fs::rename(File(), aside);
             Touch(File(), std::string(4096, 'x'));
         },
         [&] { fs::rename(File(), File() + ".broken"); }},
        {"newer", false, File() + " was written by a newer korvi; update korvi",
         [&] { StampSchemaVersion(File(), SummaryHistory::kSchemaVersion + 1); },
         // Stands for a korvi that knows the schema.
         [&] { StampSchemaVersion(File(), SummaryHistory::kSchemaVersion); }},
        {"read-only", true,
         File() + " is read-only for this user (owner " + UserName() + ", mode 0400)",
         [&] { ASSERT_EQ(::chmod(File().c_str(), 0400), 0); },
         [&] { ASSERT_EQ(::chmod(File().c_str(), 0600), 0); }},
        {"other", false, File() + ": a symbolic link, not a file",
         [&] {
             fs::rename(File(), aside);
             fs::create_symlink(aside, File());
         },
         [&] { fs::rename(aside, File()); }},
    };
    int ring = 0;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.cause);
        if (f.normalUser && root) continue;
        // A ring with a file of its own: each sync has something new to analyse.
        ++ring;
        StartSim({"--file", std::to_string(50 + ring) + ":" + std::to_string(3000 + ring)});
        ConfigureCli(DataFolder(), cloud_.Url(), sim_->Port());
        WaitForTheNextSecond();
        f.make();
        const ProcessResult sync = Cli({"--json", "sync"});
        EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
        const std::vector<Json::Value> events = JsonLines(sync.out);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["event"].asString(), "result");
        EXPECT_EQ(events.back()["exit"].asInt(), 0);
        int said = 0;
        for (const Json::Value& event : events) {
            if (event["stage"].asString() != "history-not-written") continue;
            ++said;
            EXPECT_EQ(event["cause"].asString(), f.cause);
            EXPECT_EQ(event["kept"].asInt(), 1);
            EXPECT_EQ(event["text"].asString(),
                      "The summary was not written to the history: " + f.said +
                          "; it is kept (1 waiting) and written once the history can take it");
        }
        EXPECT_EQ(said, 1) << sync.out;
        const std::vector<PendingReply> kept = PendingReplies(DataFolder());
        ASSERT_EQ(kept.size(), 1u);
        const DaySummary summary = SummaryIn(kept[0].path);
        f.mend();

        // The next program to open the history records it, once.
        for (int run = 0; run < 2; ++run) {
            const ProcessResult listed = Cli({"history", "--from", summary.day});
            EXPECT_EQ(listed.exitCode, 0) << listed.err;
            EXPECT_NE(listed.out.find(summary.day + "  " + summary.time), std::string::npos)
                << listed.out;
            EXPECT_EQ(listed.err, "");
        }
        EXPECT_TRUE(PendingReplies(DataFolder()).empty());
        EXPECT_EQ(RowsOf(File(), summary), 1);
    }
}

// The line people read, on standard error, after the summary's lines.
TEST_F(HistoryFaultsCliTest, ThePlainWarningIsALineOnStandardError) {
    Touch(File() + ".new", std::string(4096, 'x'));
    fs::rename(File() + ".new", File());
    const ProcessResult sync = Cli({"sync"});
    EXPECT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    EXPECT_NE(sync.out.find("home: "), std::string::npos) << sync.out;
    EXPECT_NE(sync.err.find("korvi-cli: The summary was not written to the history: " + File() +
                            " is not a usable database (file is not a database); move it aside "
                            "and a new history is begun; it is kept (1 waiting) and written "
                            "once the history can take it\n"),
              std::string::npos)
        << sync.err;
}

// Killed while another program holds the history, after the reply came:
// the summary is kept, and the next open records it exactly once.
TEST_F(HistoryFaultsCliTest, ASyncKilledBeforeItWroteTheHistoryLosesNoSummary) {
    WriteLockHolder lock(File());
    ASSERT_TRUE(lock.Held());
    std::vector<PendingReply> kept;
    {
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        ChildProcess sync({KORVI_CLI_PATH, "--json", "sync"});
        ASSERT_FALSE(sync.FirstLine().empty());
        // The reply is kept before the history is written, which waits for the lock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((kept = PendingReplies(DataFolder())).empty() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(kept.size(), 1u) << "no reply was kept";
        EXPECT_EQ(sync.Stop(SIGKILL), -1);
    }
    lock.Release();
    const DaySummary summary = SummaryIn(kept[0].path);
    EXPECT_EQ(RowsOf(File(), summary), 0);
    for (int run = 0; run < 2; ++run) {
        const ProcessResult listed = Cli({"history", "--csv"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_NE(listed.out.find("\r\n" + summary.day + "," + summary.time + ","),
                  std::string::npos)
            << listed.out;
    }
    EXPECT_EQ(RowsOf(File(), summary), 1);
    EXPECT_TRUE(PendingReplies(DataFolder()).empty());
}
