/*
 * Checks how the end of a sync becomes a record, is worded for the user and is kept in
 * setting.ini. MakeLastSync builds the record from an outcome, a time and the last status;
 * LastSyncText words it against a given now, in the program's language; SaveLastSync and
 * LoadLastSync carry it through the file. Now is passed in and times are built as local ones, so
 * the expected texts don't hang on the day of the run.
 */
#include "platform/ini_file.h"
#include "shell/language.h"
#include "shell/last_sync.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

using namespace korvi;

namespace {

// A local time as seconds since the epoch.
std::time_t At(int year, int month, int day, int hour, int minute) {
    // A tm counts years from 1900 and months from 0, so January 2027 goes in as 127 and 0. The
    // seconds stay 0, and the -1 lets mktime find out whether summer time applies on that date.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Sets the program-wide language for one scope. The old one is read in the initialiser, before the
// body replaces it, and the destructor puts it back, so a test that ends early doesn't pass its
// language on.
class LanguageScope {
public:
    explicit LanguageScope(Language language) : before_(ProgramLanguage()) {
        SetProgramLanguage(language);
    }
    ~LanguageScope() { SetProgramLanguage(before_); }

private:
    Language before_;
};

} // namespace

TEST(LastSync, TheDayIsTodayYesterdayOrADate) {
    struct Case {
        std::time_t ended;
        LastSyncOutcome outcome;
        const wchar_t* reason;
        Language language;
        const wchar_t* expected;
    };
    // The calendar decides the day, not the hours passed: 23:59 on the 4th is about ten hours
    // before this now and 00:00 on the 4th about thirty-four, yet both are yesterday. 14:32 on the
    // 5th is still to come and reads as today.
    const std::time_t now = At(2027, 1, 5, 10, 15);
    const Language zh = Language::Chinese, en = Language::English;
    const auto ok = LastSyncOutcome::Succeeded, failed = LastSyncOutcome::Failed,
               cancelled = LastSyncOutcome::Cancelled;
    const Case cases[] = {
        {At(2027, 1, 5, 9, 5), ok, L"", zh, L"上次同步：今天 09:05 · 成功"},
        {At(2027, 1, 5, 0, 0), ok, L"", zh, L"上次同步：今天 00:00 · 成功"},
        {At(2027, 1, 4, 23, 59), failed, L"数据分析失败", zh,
         L"上次同步：昨天 23:59 · 失败：数据分析失败"},
        {At(2027, 1, 4, 0, 0), ok, L"", zh, L"上次同步：昨天 00:00 · 成功"},
        {At(2027, 1, 3, 14, 32), ok, L"", zh, L"上次同步：1月3日 14:32 · 成功"},
        {At(2027, 1, 3, 14, 32), cancelled, L"", zh, L"上次同步：1月3日 14:32 · 已取消"},
        // Over the turn of the year: yesterday is in the year before.
        {At(2026, 12, 31, 8, 0), ok, L"", zh, L"上次同步：2026年12月31日 08:00 · 成功"},
        {At(2026, 3, 1, 8, 0), ok, L"", zh, L"上次同步：2026年3月1日 08:00 · 成功"},
        {At(2027, 1, 5, 14, 32), ok, L"", en, L"Last sync: today 14:32 · succeeded"},
        {At(2027, 1, 4, 9, 5), failed, L"HTTP 503", en,
         L"Last sync: yesterday 09:05 · failed: HTTP 503"},
        {At(2027, 1, 3, 14, 32), ok, L"", en, L"Last sync: 1/3 14:32 · succeeded"},
        {At(2026, 12, 30, 7, 1), cancelled, L"", en, L"Last sync: 2026/12/30 07:01 · cancelled"},
    };
    for (const Case& c : cases) {
        LanguageScope language(c.language);
        const LastSync last = MakeLastSync(c.outcome, c.ended, c.reason);
        EXPECT_EQ(LastSyncText(last, now), c.expected) << c.ended;
    }
    // The first of a month: yesterday is the last of the one before.
    LanguageScope language(zh);
    // 2027 is no leap year, so the day before 1 March is 28 February.
    EXPECT_EQ(LastSyncText(MakeLastSync(ok, At(2027, 2, 28, 22, 0), L""), At(2027, 3, 1, 6, 0)),
              L"上次同步：昨天 22:00 · 成功");
    EXPECT_EQ(LastSyncText(LastSync{}, now), L"");
}

TEST(LastSync, TheReasonIsTheLastStatusAsOneLine) {
    struct Case {
        LastSyncOutcome outcome;
        const wchar_t* status;
        const wchar_t* reason;
    };
    // Only a failure keeps its status as the reason, without the closing dots and with a line
    // break turned into a space.
    const Case cases[] = {
        {LastSyncOutcome::Failed, L"数据分析失败 ...", L"数据分析失败"},
        {LastSyncOutcome::Failed, L"数据分析失败：服务返回 HTTP 503",
         L"数据分析失败：服务返回 HTTP 503"},
        {LastSyncOutcome::Failed, L"first\nsecond", L"first second"},
        {LastSyncOutcome::Succeeded, L"数据分析成功 ...", L""},
        {LastSyncOutcome::Cancelled, L"正在同步数据 ...", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeLastSync(c.outcome, 1000, c.status).reason, c.reason) << c.status;
}

TEST(LastSync, TheRecordSurvivesInSettingIniBesideOtherKeys) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    EXPECT_EQ(LoadLastSync(folder).outcome, LastSyncOutcome::None); // no file yet
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // SaveLastSync works on it.
    std::ofstream(folder + "setting.ini") << "[Sync]\nOnPlugIn=1\n";
    const LastSync failed = MakeLastSync(LastSyncOutcome::Failed, 1799999999, L"数据分析失败 ...");
    ASSERT_TRUE(SaveLastSync(failed, folder));
    LastSync back = LoadLastSync(folder);
    EXPECT_EQ(back.outcome, LastSyncOutcome::Failed);
    EXPECT_EQ(back.endedAt, 1799999999);
    EXPECT_EQ(back.reason, L"数据分析失败");
    // A success after it leaves no reason behind; the group's other key stays.
    ASSERT_TRUE(SaveLastSync(MakeLastSync(LastSyncOutcome::Succeeded, 1800000000, L"x"), folder));
    back = LoadLastSync(folder);
    EXPECT_EQ(back.outcome, LastSyncOutcome::Succeeded);
    EXPECT_EQ(back.reason, L"");
    EXPECT_EQ(ReadIniValue(folder + "setting.ini", L"Sync", L"OnPlugIn"), L"1");
}

TEST(LastSync, AnUnreadableRecordIsNone) {
    // A record needs both a readable time and a known outcome; with either one bad, the whole
    // record loads as None.
    const char* files[] = {
        "[Sync]\nLastOutcome=ok\n",              // no time
        "[Sync]\nLastEnd=12x\nLastOutcome=ok\n", // not a number
        "[Sync]\nLastEnd=1800000000\nLastOutcome=maybe\n",
    };
    for (const char* content : files) {
        TempDir dir;
        std::ofstream(dir / "setting.ini") << content;
        EXPECT_EQ(LoadLastSync(dir.Path() + "/").outcome, LastSyncOutcome::None) << content;
    }
}
