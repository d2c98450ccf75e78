// A history that cannot take a summary, on real files with real SQLite: held
// by another process, not a database, damaged, of a newer schema, read-only,
// closed to this user, or a link. Each is said with its own cause, the file
// is left as it was, and the summary kept for it goes in once the fault is
// mended, exactly once.
#include "schema_version.h"
#include "shell/language.h"
#include "sync/history_keeper.h"
#include "sync/home_json.h"
#include "sync/pending_replies.h"
#include "sync/summary_history.h"
#include "temp_dir.h"
#include "write_lock_holder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

const HistoryAccount kAccount{"mobile", "10086"};

DaySummary Summary(const std::string& syncTime) {
    HomeReply reply;
    DaySummary summary;
    EXPECT_TRUE(ParseHomeReply(HomeJson(syncTime), reply));
    EXPECT_TRUE(SummaryOfReply(reply, summary)) << syncTime;
    return summary;
}

std::string UserName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : std::to_string(::geteuid());
}

// Rows of the summary of that day and time, in any account.
int64_t RowsOf(const std::string& file, const std::string& day, const std::string& time) {
    SqliteDb db;
    if (!db.Open(file, 1000)) return -1;
    SqliteStatement count = db.Prepare("SELECT COUNT(*) FROM summary WHERE day = ?1 AND time = ?2");
    count.Bind(1, day);
    count.Bind(2, time);
    return count.Step() && count.HasRow() ? count.Integer(0) : -1;
}

// The bytes of a file with every byte from `from` to `to` made 0xA5.
void Spoil(const std::string& file, size_t from, size_t to) {
    std::string bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), to);
    for (size_t n = from; n < to; ++n)
        bytes[n] = static_cast<char>(0xA5);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class HistoryFaultsTest : public testing::Test {
protected:
    std::string Folder() const { return data_.Path() + "/"; }
    std::string File() const { return data_ / SummaryHistory::kFileName; }
    TempDir data_;
};

} // namespace

TEST_F(HistoryFaultsTest, EachIsSaidWithItsCauseAndTheKeptSummaryGoesInOnceMended) {
    const bool root = ::geteuid() == 0;
    std::unique_ptr<WriteLockHolder> lock;
    const std::string aside = data_ / "history.db.aside";
    struct Fault {
        const char* name;
        HistoryFault fault;
        bool opens;      // the history is still read
        bool normalUser; // root writes and reads every file: skipped as root
        const char* said;
        std::string path;  // the path the problem names
        unsigned mode = 0; // its mode, said with the owner (read-only, no access)
        std::function<void()> make, mend;
    };
    const Fault faults[] = {
        {"held by another process", HistoryFault::Busy, true, false, "database is locked", File(),
         0,
         [&] {
             lock = std::make_unique<WriteLockHolder>(File());
             ASSERT_TRUE(lock->Held());
         },
         [&] { lock.reset(); }},
        {"not a database", HistoryFault::Broken, false, false, "file is not a database", File(), 0,
         [&] {
             fs::rename(File(), aside);
             Touch(File(), std::string(4096, 'x'));
         },
         // The fix it names: moved aside, a new history is begun.
         [&] { fs::rename(File(), data_ / "history.db.broken"); }},
        {"damaged", HistoryFault::Broken, false, false, "malformed", File(), 0,
         [&] {
             fs::copy_file(File(), aside);
             Spoil(File(), 100, 4096); // the first page after the header: the schema
         },
         [&] { fs::rename(File(), data_ / "history.db.broken"); }},
        {"of a newer schema", HistoryFault::Newer, false, false, "newer korvi", File(), 0,
         [&] { StampSchemaVersion(File(), SummaryHistory::kSchemaVersion + 1); },
         // Stands for a korvi that knows the schema.
         [&] { StampSchemaVersion(File(), SummaryHistory::kSchemaVersion); }},
        {"read-only", HistoryFault::ReadOnly, true, true, "readonly", File(), 0400,
         [&] { ASSERT_EQ(::chmod(File().c_str(), 0400), 0); },
         [&] { ASSERT_EQ(::chmod(File().c_str(), 0600), 0); }},
        {"in a folder this user may not write", HistoryFault::ReadOnly, true, true, "readonly",
         data_.Path(), 0500, [&] { ASSERT_EQ(::chmod(data_.Path().c_str(), 0500), 0); },
         [&] { ASSERT_EQ(::chmod(data_.Path().c_str(), 0700), 0); }},
        {"closed to this user", HistoryFault::NoAccess, false, true, "Permission denied", File(), 0,
         [&] { ASSERT_EQ(::chmod(File().c_str(), 0), 0); },
         [&] { ASSERT_EQ(::chmod(File().c_str(), 0600), 0); }},
        {"a link", HistoryFault::Other, false, false, "symbolic link", File(), 0,
         [&] {
             fs::rename(File(), aside);
             fs::create_symlink(aside, File());
         },
         [&] { fs::rename(aside, File()); }},
    };
    int time = 0;
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        if (f.normalUser && root) continue; // root writes and reads every file
        // A history of one summary, and the reply of a new one kept for it.
        fs::remove_all(data_.Path());
        fs::create_directories(data_.Path());
        {
            SummaryHistory history;
            ASSERT_TRUE(OpenHistory(history, Folder(), kAccount)) << history.Error();
            ASSERT_EQ(history.Record(kAccount, Summary("2027-01-01 08:00:00")),
                      RecordResult::Recorded);
        }
        const std::string day = "2027-01-02", at = "08:00:0" + std::to_string(time++);
        Touch(data_ / "home-1.dat", HomeJson(day + " " + at));
        ASSERT_EQ(KeepPendingReply(Folder(), kAccount, data_ / "home-1.dat"), KeepResult::Kept);

        f.make();
        const std::string before = ReadFile(File());
        SummaryHistory history;
        HistoryWrite written;
        EXPECT_EQ(OpenHistory(history, Folder(), kAccount, &written, 100), f.opens)
            << history.Error();
        EXPECT_EQ(written.problem.fault, f.fault) << written.problem.message;
        EXPECT_NE(written.problem.message.find(f.said), std::string::npos)
            << written.problem.message;
        EXPECT_EQ(written.problem.path, f.path);
        if (f.mode) {
            EXPECT_EQ(written.problem.owner, UserName());
            EXPECT_EQ(written.problem.mode, f.mode);
        }
        EXPECT_EQ(written.left, 1);
        EXPECT_EQ(written.recorded, 0);
        EXPECT_EQ(PendingReplies(Folder()).size(), 1u);
        if (f.opens) {
            std::vector<DaySummary> days;
            EXPECT_TRUE(history.Days(kAccount, {}, {}, days)) << history.Error();
            EXPECT_EQ(days.size(), 1u);
        }
        EXPECT_EQ(ReadFile(File()), before);
        f.mend();

        for (int open = 0; open < 2; ++open) {
            SummaryHistory mended;
            HistoryWrite after;
            ASSERT_TRUE(OpenHistory(mended, Folder(), kAccount, &after)) << mended.Error();
            EXPECT_FALSE(after.Failed()) << after.problem.message;
            EXPECT_EQ(after.recorded, open == 0 ? 1 : 0);
            EXPECT_EQ(after.left, 0);
        }
        EXPECT_TRUE(PendingReplies(Folder()).empty());
        EXPECT_EQ(RowsOf(File(), day, at), 1);
    }
}

// The texts the user reads name the cause, the file, and for a file this
// user may not write its owner and mode.
TEST_F(HistoryFaultsTest, TheWarningNamesTheCause) {
    SetProgramLanguage(Language::English);
    HistoryWrite written;
    written.left = 2;
    written.problem = {HistoryFault::ReadOnly, "/d/history.db", "m", "d", "root", 0644};
    EXPECT_EQ(SummaryNotRecordedText(written),
              L"The summary was not written to the history: /d/history.db is read-only for this "
              L"user (owner root, mode 0644); it is kept (2 waiting) and written once the history "
              L"can take it");
    const struct {
        HistoryFault fault;
        const wchar_t* cause;
    } causes[] = {
        {HistoryFault::Busy, L"another korvi program is writing /d/history.db"},
        {HistoryFault::Broken,
         L"/d/history.db is not a usable database (file is not a database); move it aside and a "
         L"new history is begun"},
        {HistoryFault::Newer, L"/d/history.db was written by a newer korvi; update korvi"},
        {HistoryFault::NoAccess, L"this user may not open /d/history.db (owner root, mode 0000)"},
        {HistoryFault::Other, L"cannot record a summary: disk I/O error"},
    };
    for (const auto& c : causes) {
        const HistoryProblem problem{c.fault,
                                     "/d/history.db",
                                     "cannot record a summary: disk I/O error",
                                     c.fault == HistoryFault::Broken ? "file is not a database"
                                                                     : "",
                                     "root",
                                     0};
        EXPECT_EQ(HistoryCauseText(problem), c.cause);
    }
}

// A data folder below a linked folder (/home -> /var/home) keeps its
// history: only history.db itself as a link is refused.
TEST_F(HistoryFaultsTest, AFolderReachedThroughALinkKeepsItsHistory) {
    fs::create_directories(data_ / "var/home/korvi");
    fs::create_directory_symlink(data_ / "var/home", data_ / "home");
    const std::string folder = data_ / "home/korvi/";
    Touch(folder + "home-1.dat", HomeJson("2027-01-02 08:00:00"));
    ASSERT_EQ(KeepPendingReply(folder, kAccount, folder + "home-1.dat"), KeepResult::Kept);
    {
        SummaryHistory history;
        HistoryWrite written;
        ASSERT_TRUE(OpenHistory(history, folder, kAccount, &written)) << history.Error();
        EXPECT_EQ(written.recorded, 1);
        EXPECT_FALSE(written.Failed()) << written.problem.message;
        EXPECT_EQ(history.Record(kAccount, Summary("2027-01-03 08:00:00")), RecordResult::Recorded);
    }
    SummaryHistory again;
    ASSERT_TRUE(again.Open(folder)) << again.Error();
    std::vector<DaySummary> days;
    ASSERT_TRUE(again.Days(kAccount, {}, {}, days));
    EXPECT_EQ(days.size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data_ / "var/home/korvi/history.db")));
}

// A program killed between the reply and the history leaves the reply kept,
// and perhaps a download of its own: the next open records the one and
// removes the other.
TEST_F(HistoryFaultsTest, WhatAKilledProgramLeftIsRecordedOnce) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // What a fetch does before it writes the history.
        const std::string incoming = IncomingReplyPath(Folder());
        std::ofstream(incoming) << HomeJson("2027-01-02 08:00:00");
        const bool kept = KeepPendingReply(Folder(), kAccount, incoming) == KeepResult::Kept &&
                          std::rename(incoming.c_str(), (Folder() + "home.dat").c_str()) == 0;
        std::ofstream(IncomingReplyPath(Folder())) << "a download cut short";
        const char done = kept;
        if (::write(ready[1], &done, 1) != 1) ::_exit(3);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char kept = 0;
    ASSERT_EQ(::read(ready[0], &kept, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(kept, 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(Folder() + "home.dat"), HomeJson("2027-01-02 08:00:00"));

    for (int open = 0; open < 2; ++open) {
        SummaryHistory history;
        HistoryWrite written;
        ASSERT_TRUE(OpenHistory(history, Folder(), kAccount, &written)) << history.Error();
        // home.dat is that same summary: recorded the first time, once.
        EXPECT_EQ(written.recorded, open == 0 ? 1 : 0);
        EXPECT_FALSE(written.Failed()) << written.problem.message;
    }
    EXPECT_EQ(RowsOf(File(), "2027-01-02", "08:00:00"), 1);
    EXPECT_TRUE(fs::is_empty(PendingFolder(Folder())));
}
