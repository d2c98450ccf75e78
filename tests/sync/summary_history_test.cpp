// The history of home summaries on a real SQLite file: what a summary is,
// its numbers, recording once per sync time, one history per account, older
// files migrated and several programs writing at once.
#include "sync/history_keeper.h"
#include "sync/home_json.h"
#include "sync/pending_replies.h"
#include "sync/summary_history.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvi;

namespace {

DaySummary Summary(const std::string& syncTime, const std::string& steps = "8,532") {
    HomeReply reply;
    DaySummary summary;
    EXPECT_TRUE(ParseHomeReply(HomeJson(syncTime, steps), reply));
    EXPECT_TRUE(SummaryOfReply(reply, summary)) << syncTime;
    return summary;
}

const HistoryAccount kAccount{"mobile", "10086"};

} // namespace

TEST(SummaryNumbers, TheServicesTextsReadAsNumbers) {
    struct Case {
        int type;
        const char* value;
        const char* unit;
        std::optional<double> number;
    } cases[] = {
        {kRowSteps, "8532", "步", 8532},
        {kRowSteps, "8,532", "步", 8532},
        {kRowSteps, " 12,345,678 ", "步", 12345678},
        {kRowSteps, "8532步", "步", 8532},
        {kRowSteps, "1.2万", "步", 12000},
        {kRowSteps, "8,53", "步", std::nullopt}, // no thousands group
        {kRowSteps, "约8000", "步", std::nullopt},
        {kRowSteps, "", "步", std::nullopt},
        {kRowSteps, "--", "步", std::nullopt},
        {kRowSteps, "-5", "步", std::nullopt},
        {kRowSteps, "1234567890123456", "步", std::nullopt}, // no day's figure
        {kRowWater, "61", "%", 61},
        {kRowWater, "61%", "%", 61},
        {kRowWater, "61.5 %", "%", 61.5},
        {kRowHeart, "72", "bpm", 72},
        {kRowHeart, "72 bpm", "bpm", 72},
        {kRowHeart, "60-80", "bpm", std::nullopt},
        {kRowHeart, "暂无", "bpm", std::nullopt},
        {kRowSleep, "7.5", "小时", 7.5},
        {kRowSleep, "7小时30分", "小时", 7.5},
        {kRowSleep, "7小时30分钟", "", 7.5},
        {kRowSleep, "7h45m", "", 7.75},
        {kRowSleep, "8 h", "", 8},
        {kRowSleep, "6:15", "", 6.25},
        {kRowSleep, "6:75", "", std::nullopt},
        {kRowSleep, "450分钟", "", 7.5},
        {kRowSleep, "450", "分钟", 7.5},
        {kRowSleep, "7小时90分", "", std::nullopt},
        {kRowMood, "平静", "", std::nullopt},
        {kRowMood, "5", "", std::nullopt}, // mood stays text
        {6, "5", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> number = ReadSummaryNumber(c.type, c.value, c.unit);
        ASSERT_EQ(number.has_value(), c.number.has_value()) << c.type << " " << c.value;
        if (number) {
            EXPECT_NEAR(*number, *c.number, 1e-9) << c.type << " " << c.value;
        }
    }
}

TEST(SummaryOfReply, TakesTheRowsTheSyncTimeAndTheTip) {
    HomeReply reply;
    ASSERT_TRUE(ParseHomeReply(HomeJson("2027-1-3 8:05:09"), reply));
    DaySummary summary;
    ASSERT_TRUE(SummaryOfReply(reply, summary));
    EXPECT_EQ(summary.day, "2027-01-03");
    EXPECT_EQ(summary.time, "08:05:09");
    EXPECT_EQ(summary.tip, "走得不错");
    EXPECT_EQ(summary.Row(kRowSteps).value, "8,532");
    EXPECT_EQ(summary.Row(kRowSteps).unit, "步");
    EXPECT_EQ(summary.Row(kRowSteps).title, "步数");
    EXPECT_EQ(summary.Row(kRowSteps).number, 8532);
    EXPECT_EQ(summary.Row(kRowMood).value, "平静");
    EXPECT_FALSE(summary.Row(kRowMood).number);

    // No summary without a moment it belongs to, or from a refusal.
    for (const std::string& text :
         {HomeJson(""), HomeJson("yesterday"), HomeJson("2027-02-30 08:00:00"),
          HomeJson("2027-01-03 25:00:00"), std::string(R"({"success":"false","errorCode":1025})"),
          std::string(R"({"success":"true","obj":{"syncTime":"2027-01-03 08:00:00"}})")}) {
        HomeReply other;
        ParseHomeReply(text, other);
        EXPECT_FALSE(SummaryOfReply(other, summary)) << text;
    }
}

class SummaryHistoryTest : public testing::Test {
protected:
    std::string Folder() const { return data_.Path() + "/"; }
    std::vector<DaySummary> Days(const HistoryAccount& account = kAccount,
                                 const std::string& from = {}, const std::string& to = {}) {
        SummaryHistory history;
        EXPECT_TRUE(history.Open(Folder())) << history.Error();
        std::vector<DaySummary> days;
        EXPECT_TRUE(history.Days(account, from, to, days)) << history.Error();
        return days;
    }
    TempDir data_;
};

TEST_F(SummaryHistoryTest, ANewSyncTimeIsRecordedAndTheSameOneOnlyOnce) {
    SummaryHistory history;
    ASSERT_TRUE(history.Open(Folder())) << history.Error();
    EXPECT_EQ(history.Record(kAccount, Summary("2027-01-03 08:00:00", "100")),
              RecordResult::Recorded);
    EXPECT_EQ(history.Record(kAccount, Summary("2027-01-03 08:00:00", "999")),
              RecordResult::AlreadyRecorded);
    EXPECT_EQ(history.Record(kAccount, Summary("2027-1-3 8:00:00", "999")),
              RecordResult::AlreadyRecorded); // the same moment, written otherwise
    EXPECT_EQ(history.Record(kAccount, Summary("2027-01-03 21:30:00", "9000")),
              RecordResult::Recorded);
    EXPECT_EQ(history.Record(kAccount, Summary("2027-01-01 09:00:00", "300")),
              RecordResult::Recorded);
    EXPECT_EQ(history.Record({}, Summary("2027-01-04 09:00:00")), RecordResult::NotRecordable);

    // One line per day, the day's latest summary, oldest day first.
    const std::vector<DaySummary> days = Days();
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, "2027-01-01");
    EXPECT_EQ(days[0].Row(kRowSteps).number, 300);
    EXPECT_EQ(days[1].day, "2027-01-03");
    EXPECT_EQ(days[1].time, "21:30:00");
    EXPECT_EQ(days[1].Row(kRowSteps).number, 9000);
    EXPECT_EQ(days[1].Row(kRowSleep).number, 7.5);
    EXPECT_EQ(days[1].Row(kRowSleep).value, "7小时30分");
    EXPECT_EQ(days[1].Row(kRowMood).value, "平静");
    EXPECT_EQ(days[1].tip, "走得不错");

    // The range is inclusive at both ends.
    EXPECT_EQ(Days(kAccount, "2027-01-02", "").size(), 1u);
    EXPECT_EQ(Days(kAccount, "", "2027-01-01").size(), 1u);
    EXPECT_EQ(Days(kAccount, "2027-01-01", "2027-01-03").size(), 2u);
    EXPECT_TRUE(Days(kAccount, "2027-01-04", "").empty());

    struct stat st {};
    ASSERT_EQ(::stat((data_ / SummaryHistory::kFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SummaryHistoryTest, EachAccountHasAHistoryOfItsOwn) {
    SummaryHistory history;
    ASSERT_TRUE(history.Open(Folder()));
    const HistoryAccount other{"weixin", "10086"};
    ASSERT_EQ(history.Record(kAccount, Summary("2027-01-03 08:00:00")), RecordResult::Recorded);
    // The same moment for another account is that account's own.
    ASSERT_EQ(history.Record(other, Summary("2027-01-03 08:00:00", "5")), RecordResult::Recorded);
    EXPECT_EQ(Days(kAccount).at(0).Row(kRowSteps).number, 8532);
    EXPECT_EQ(Days(other).at(0).Row(kRowSteps).number, 5);
    EXPECT_TRUE(Days(HistoryAccount{"mobile", "1008"}).empty());
    EXPECT_TRUE(Days(HistoryAccount{}).empty());
}

TEST_F(SummaryHistoryTest, TheStoredHomeSummaryIsRecordedTheFirstTimeOnly) {
    Touch(data_ / "home.dat", HomeJson("2026-12-30 07:00:00", "4321"));
    SummaryHistory history;
    ASSERT_TRUE(OpenHistory(history, Folder(), kAccount)) << history.Error();
    ASSERT_EQ(Days().size(), 1u);
    EXPECT_EQ(Days()[0].Row(kRowSteps).number, 4321);

    // Later home.dat files are recorded as the replies they are, not here.
    Touch(data_ / "home.dat", HomeJson("2026-12-31 07:00:00"));
    SummaryHistory again;
    ASSERT_TRUE(OpenHistory(again, Folder(), kAccount));
    EXPECT_EQ(Days().size(), 1u);
    // Another account's first time is its own (home.dat is the session's).
    ASSERT_TRUE(OpenHistory(again, Folder(), HistoryAccount{"qq", "7"}));
    EXPECT_EQ(Days(HistoryAccount{"qq", "7"}).size(), 1u);

    // A history that cannot take the summary (here a trigger refuses every
    // new one) leaves it to the next time, which records it.
    const HistoryAccount third{"weixin", "42"};
    {
        SqliteDb db;
        ASSERT_TRUE(db.Open(data_ / SummaryHistory::kFileName, 1000));
        ASSERT_TRUE(db.Execute("CREATE TRIGGER refuse BEFORE INSERT ON summary "
                               "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }
    ASSERT_TRUE(OpenHistory(again, Folder(), third));
    EXPECT_TRUE(Days(third).empty());
    {
        SqliteDb db;
        ASSERT_TRUE(db.Open(data_ / SummaryHistory::kFileName, 1000));
        ASSERT_TRUE(db.Execute("DROP TRIGGER refuse"));
    }
    ASSERT_TRUE(OpenHistory(again, Folder(), third));
    EXPECT_EQ(Days(third).size(), 1u);
}

// The History page and korvi-cli history read while a sync of another
// program holds the write lock: they open and read, never wait it out.
TEST_F(SummaryHistoryTest, AReaderOpensWhileAnotherProgramWrites) {
    {
        SummaryHistory history;
        ASSERT_TRUE(history.Open(Folder()));
        ASSERT_EQ(history.Record(kAccount, Summary("2027-01-01 08:00:00")), RecordResult::Recorded);
    }
    SqliteDb writer;
    ASSERT_TRUE(writer.Open(data_ / SummaryHistory::kFileName, 1000));
    SqliteTransaction writing(writer);
    ASSERT_TRUE(writing.Began());
    SummaryHistory reader;
    ASSERT_TRUE(reader.Open(Folder())) << reader.Error();
    std::vector<DaySummary> days;
    ASSERT_TRUE(reader.Days(kAccount, {}, {}, days)) << reader.Error();
    EXPECT_EQ(days.size(), 1u);
}

// A reply kept for the history goes in at the next open, for the account it
// was kept for, once however often it is kept or the history opened.
TEST_F(SummaryHistoryTest, AKeptReplyIsRecordedOnceForItsAccount) {
    const std::string reply = data_ / "home-1.dat";
    Touch(reply, HomeJson("2027-01-02 10:00:00"));
    const HistoryAccount other{"weixin", "a_b/c"}; // '_' and '/' in a name stay apart
    for (const HistoryAccount& account : {kAccount, kAccount, other})
        ASSERT_EQ(KeepPendingReply(Folder(), account, reply), KeepResult::Kept);
    EXPECT_EQ(PendingReplies(Folder()).size(), 2u);
    EXPECT_EQ(KeepPendingReply(Folder(), HistoryAccount{}, reply), KeepResult::NotRecordable);
    Touch(data_ / "refused.dat", R"({"success":"false","errorCode":1025})");
    EXPECT_EQ(KeepPendingReply(Folder(), kAccount, data_ / "refused.dat"),
              KeepResult::NotRecordable);
    EXPECT_EQ(ReadFile(reply), HomeJson("2027-01-02 10:00:00")); // stays where it is

    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        SummaryHistory history;
        HistoryWrite written;
        ASSERT_TRUE(OpenHistory(history, Folder(), kAccount, &written)) << history.Error();
        EXPECT_EQ(written.recorded, open == 0 ? 2 : 0);
        EXPECT_EQ(written.left, 0);
        EXPECT_FALSE(written.Failed()) << written.problem.message;
        EXPECT_TRUE(PendingReplies(Folder()).empty());
        ASSERT_EQ(KeepPendingReply(Folder(), kAccount, reply), KeepResult::Kept);
    }
    EXPECT_EQ(Days().size(), 1u);
    EXPECT_EQ(Days(other).size(), 1u);
}

TEST_F(SummaryHistoryTest, AFileFromAnOlderSchemaIsMigrated) {
    // The texts-only layout of schema 1, with a day in it.
    {
        SqliteDb old;
        ASSERT_TRUE(old.Open(data_ / SummaryHistory::kFileName, 1000));
        ASSERT_TRUE(old.Execute(
            "CREATE TABLE summary (id INTEGER PRIMARY KEY, social_type TEXT NOT NULL,"
            " social_id TEXT NOT NULL, day TEXT NOT NULL, time TEXT NOT NULL,"
            " tip TEXT NOT NULL DEFAULT '', UNIQUE (social_type, social_id, day, time));"
            "CREATE TABLE summary_row (summary_id INTEGER NOT NULL REFERENCES summary(id)"
            " ON DELETE CASCADE, type INTEGER NOT NULL, title TEXT NOT NULL,"
            " value TEXT NOT NULL, unit TEXT NOT NULL, PRIMARY KEY (summary_id, type));"
            "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "INSERT INTO summary VALUES (1, 'mobile', '10086', '2026-11-20', '07:10:00', 'tip');"
            "INSERT INTO summary_row VALUES (1, 1, '步数', '10,001', '步');"
            "INSERT INTO summary_row VALUES (1, 4, '睡眠', '6小时45分', '小时');"
            "INSERT INTO summary_row VALUES (1, 5, '情绪', '开心', '');"
            "PRAGMA user_version = 1;"));
    }
    const std::vector<DaySummary> days = Days();
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].Row(kRowSteps).value, "10,001");
    EXPECT_EQ(days[0].Row(kRowSteps).number, 10001);
    EXPECT_EQ(days[0].Row(kRowSleep).number, 6.75);
    EXPECT_FALSE(days[0].Row(kRowMood).number);
    EXPECT_FALSE(days[0].Row(kRowWater).present);
    EXPECT_EQ(days[0].tip, "tip");

    SqliteDb check;
    ASSERT_TRUE(check.Open(data_ / SummaryHistory::kFileName, 1000));
    EXPECT_EQ(check.UserVersion(), SummaryHistory::kSchemaVersion);
    // And the migrated file takes new summaries.
    SummaryHistory history;
    ASSERT_TRUE(history.Open(Folder()));
    EXPECT_EQ(history.Record(kAccount, Summary("2026-11-21 07:00:00")), RecordResult::Recorded);
}

// A history this user may read but not write (made read-only by hand, or
// restored so from a backup) is read, is never written, and stays private
// and read-only. Root writes every file, so this runs as a normal user only.
TEST_F(SummaryHistoryTest, AReadOnlyFileIsReadAndNeverWritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "runs as a normal user: root writes every file";
    {
        SummaryHistory history;
        ASSERT_TRUE(history.Open(Folder())) << history.Error();
        ASSERT_EQ(history.Record(kAccount, Summary("2027-01-02 08:00:00", "100")),
                  RecordResult::Recorded);
        ASSERT_EQ(history.Record(kAccount, Summary("2027-01-03 08:00:00", "200")),
                  RecordResult::Recorded);
    }
    const std::string file = data_ / SummaryHistory::kFileName;
    for (const mode_t mode : {0400, 0444}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        const std::string before = ReadFile(file);
        SummaryHistory history;
        ASSERT_TRUE(history.Open(Folder())) << history.Error();
        std::vector<DaySummary> days;
        ASSERT_TRUE(history.Days(kAccount, {}, {}, days)) << history.Error();
        ASSERT_EQ(days.size(), 2u);
        EXPECT_EQ(days[1].Row(kRowSteps).number, 200);
        EXPECT_EQ(history.Record(kAccount, Summary("2027-01-04 08:00:00", "300")),
                  RecordResult::Failed);
        EXPECT_EQ(ReadFile(file), before);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0400u);
    }
}

// Two programs (the window and watch, say) record at the same moment, some
// of the same summaries: each is kept once and nothing fails.
TEST_F(SummaryHistoryTest, TwoProcessesWritingAtOnceKeepEverySummaryOnce) {
    const int kShared = 40, kOwn = 40;
    auto day = [](int n) {
        char text[32];
        std::snprintf(text, sizeof text, "2026-%02d-%02d 08:00:00", 1 + n / 28, 1 + n % 28);
        return std::string(text);
    };
    // The summaries are made before the fork: the children only write.
    std::vector<DaySummary> shared, first, second;
    for (int n = 0; n < kShared; ++n)
        shared.push_back(Summary(day(n), std::to_string(n)));
    for (int n = 0; n < kOwn; ++n) {
        first.push_back(Summary(day(kShared + n), std::to_string(n)));
        second.push_back(Summary(day(kShared + kOwn + n), std::to_string(n)));
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> children;
    for (const std::vector<DaySummary>* own : {&first, &second}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char go = 0;
            ::close(ready[1]);
            if (::read(ready[0], &go, 1) < 0) ::_exit(3); // both start together
            int failed = 0;
            for (size_t n = 0; n < own->size(); ++n) {
                // A connection per summary, as each program opens it.
                for (const DaySummary* s : std::initializer_list<const DaySummary*>{
                         &shared.at(n % shared.size()), &own->at(n)}) {
                    SummaryHistory history;
                    if (!history.Open(Folder()) ||
                        history.Record(kAccount, *s) == RecordResult::Failed)
                        ++failed;
                }
            }
            ::_exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(ready[0]);
    ::close(ready[1]); // the end of the pipe starts both
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    EXPECT_EQ(Days().size(), static_cast<size_t>(kShared + 2 * kOwn));
    SqliteDb check;
    ASSERT_TRUE(check.Open(data_ / SummaryHistory::kFileName, 1000));
    SqliteStatement count = check.Prepare("SELECT COUNT(*) FROM summary");
    ASSERT_TRUE(count.Step() && count.HasRow());
    EXPECT_EQ(count.Integer(0), kShared + 2 * kOwn);
}
