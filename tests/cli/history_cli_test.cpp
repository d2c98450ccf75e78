// korvi-cli history: the summaries a real sync records, and the same days in
// its three formats, read back by a CSV parser of another program (Python's
// csv module) and a JSON parser.
#include "cli_fixture.h"
#include "sync/history_table.h"
#include "sync/summary_history.h"
#include "write_lock_holder.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/stat.h>

using namespace korvi;

namespace {

// A day as the service might have sent it.
DaySummary Day(const std::string& day, const std::string& steps, const std::string& mood,
               const std::string& tip) {
    DaySummary summary;
    summary.day = day;
    summary.time = "21:00:00";
    // Only steps, mood and tip vary between days. The other three are fixed, which is why the
    // expected rows further down repeat 61, 72 and 6.75: "6小时45分" is 6 + 45/60 = 6.75 hours.
    const std::pair<int, std::string> values[] = {{kRowSteps, steps},
                                                  {kRowWater, "61"},
                                                  {kRowHeart, "72"},
                                                  {kRowSleep, "6小时45分"},
                                                  {kRowMood, mood}};
    for (const auto& [type, value] : values) {
        // Row types count from 1 and the rows from 0, so type - 1 is the slot; a type of 0 would
        // index before the first row.
        SummaryRow& row = summary.rows[type - 1];
        row.present = true;
        row.title = "title";
        row.value = value;
        // The number is read from the very text the row shows, so a test gives only the text and
        // the expected figure follows from it.
        row.number = ReadSummaryNumber(type, value, "");
    }
    summary.tip = tip;
    return summary;
}

// A text that does not parse is recorded as a failure, but the test goes on with whatever value
// was filled in. A caller that indexes into the result has to check its size or type first.
Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << ": " << text;
    return value;
}

} // namespace

class HistoryCliTest : public DockTest {
protected:
    ProcessResult Cli(std::vector<std::string> args) {
        // The locale has to be set while the child process runs. The return expression is
        // evaluated before this local is destroyed, so RunCli is done by the time its scope ends.
        ScopedEnv english("LC_ALL", "C.UTF-8"); // the lines below are English
        return RunCli(std::move(args));
    }
    // Writes days straight into the history of the data folder, without a sync. Each day has to be
    // new to the history, as anything but Recorded stops the loop. A failed ASSERT here leaves
    // only this helper, not the test that called it. The history object is gone on return, before
    // a test starts korvi-cli on the same folder.
    void Record(const std::vector<DaySummary>& days) {
        SummaryHistory history;
        ASSERT_TRUE(history.Open(DataFolder())) << history.Error();
        for (const DaySummary& day : days)
            ASSERT_EQ(history.Record({"mobile", "10086"}, day), RecordResult::Recorded);
    }
    // The CSV of standard output as Python's csv module reads it: rows of fields.
    std::vector<std::vector<std::string>> ReadCsv(const std::string& csv) {
        const std::string file = out_ / "history.csv";
        Touch(file, csv);
        // The parser is set to be unforgiving: newline='' keeps the CR LF inside quoted fields as
        // it is, errors='strict' rejects bytes that are no UTF-8, and strict=True rejects bad CSV.
        // Each of these ends Python with an exception, and so with an exit code other than 0.
        ProcessResult python = RunProcess(
            {"/usr/bin/python3", "-c",
             "import csv, json, sys\n"
             "with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:\n"
             "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
             file});
        EXPECT_EQ(python.exitCode, 0) << python.err;
        std::vector<std::vector<std::string>> rows;
        // The loop holds the returned value itself, which keeps it alive to the end. Looping over
        // a member reached through the temporary would not be sure to do so.
        for (const Json::Value& row : ParseJson(python.out)) {
            rows.emplace_back();
            for (const Json::Value& field : row)
                rows.back().push_back(field.asString());
        }
        return rows;
    }
    TempDir out_;
};

TEST_F(HistoryCliTest, ASyncRecordsTheSummaryThatHistoryLists) {
    StartSim({"--file", "41:3000"});
    CloudSim cloud;
    ConfigureCli(DataFolder(), cloud.Url(), sim_->Port());
    // The day is taken before and after the sync, because midnight may pass while it runs; the
    // listed date may be either one.
    const std::string before = LocalDay(std::time(nullptr));
    ProcessResult sync = Cli({"sync"});
    ASSERT_EQ(sync.exitCode, 0) << sync.out << sync.err;
    const std::string after = LocalDay(std::time(nullptr));

    ProcessResult list = Cli({"history"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::istringstream lines(list.out);
    std::string header, day, more;
    std::getline(lines, header);
    std::getline(lines, day);
    EXPECT_EQ(header, "date  time  steps  water(%)  heart(bpm)  sleep(h)  mood  tip");
    // cloudsim's figures, of the day of the sync.
    EXPECT_TRUE(day.substr(0, 10) == before || day.substr(0, 10) == after) << day;
    // The time of the sync is not known here, so the line is matched from the steps on. The two
    // leading spaces are the column separator: they keep a figure such as 18230 from passing as
    // 8230.
    EXPECT_NE(day.find("  8230  61  72  7.5  平静  今天走得不错，继续保持！"), std::string::npos)
        << day;
    // A third line must not exist: one sync gives one header and one day.
    EXPECT_FALSE(std::getline(lines, more)) << more;
}

TEST_F(HistoryCliTest, TheThreeFormatsHoldTheSameDays) {
    ConfigureCli(DataFolder(), "http://127.0.0.1:9", "/dev/null");
    Record({
        Day("2026-12-30", "8,532", "平静", "走得不错"),
        // Texts a CSV must quote, and bytes that are no UTF-8.
        Day("2026-12-31", "--", "开心, \"很好\"", "line one\nline two\r\n\xff end"),
        Day("2027-01-02", "1.2万", "", ""),
    });
    // Row 0 is the header and also holds the keys of the JSON events below. "8,532" becomes 8532,
    // "1.2万" is 1.2 × 10000 = 12000, and "--" has no number and gives an empty cell. Line breaks
    // inside the tip survive, while the lone byte FF comes out as U+FFFD, the bytes EF BF BD.
    const std::vector<std::vector<std::string>> expected = {
        {"date", "time", "steps", "water_percent", "heart_rate_bpm", "sleep_hours", "mood", "tip"},
        {"2026-12-30", "21:00:00", "8532", "61", "72", "6.75", "平静", "走得不错"},
        {"2026-12-31", "21:00:00", "", "61", "72", "6.75", "开心, \"很好\"",
         "line one\nline two\r\n\xEF\xBF\xBD end"},
        {"2027-01-02", "21:00:00", "12000", "61", "72", "6.75", "", ""},
    };

    ProcessResult csv = Cli({"history", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(ReadCsv(csv.out), expected);
    // CR LF ends every line, the header first.
    EXPECT_EQ(
        csv.out.rfind("date,time,steps,water_percent,heart_rate_bpm,sleep_hours,mood,tip\r\n", 0),
        0u);

    // The JSON lines, one event per day and the result, with the global
    // --json or history's own.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "history"},
                                                 std::vector<std::string>{"history", "--json"}}) {
        ProcessResult json = Cli(args);
        ASSERT_EQ(json.exitCode, 0) << json.err;
        std::istringstream in(json.out);
        std::vector<Json::Value> events;
        for (std::string line; std::getline(in, line);)
            events.push_back(ParseJson(line));
        ASSERT_EQ(events.size(), expected.size()); // the days, then the result
        // Row 0 is the header, so day d is event d - 1: expected[1], 2026-12-30, is events[0]. The
        // size check above keeps these indexes in range.
        for (size_t d = 1; d < expected.size(); ++d) {
            const Json::Value& event = events[d - 1];
            EXPECT_EQ(event["event"].asString(), "day");
            for (size_t c = 0; c < expected[0].size(); ++c) {
                const Json::Value& field = event[expected[0][c]];
                if (!IsNumberColumn(static_cast<int>(c))) {
                    EXPECT_EQ(field.asString(), expected[d][c]) << expected[0][c];
                } else if (expected[d][c].empty()) {
                    // A figure that is missing, like the steps of 2026-12-31, has to be null, so
                    // that a reader cannot take it for a zero.
                    EXPECT_TRUE(field.isNull()) << expected[0][c];
                } else {
                    // This stops the test before asDouble, which throws on a value that does not
                    // convert to a number, such as a string.
                    ASSERT_TRUE(field.isNumeric()) << expected[0][c];
                    EXPECT_DOUBLE_EQ(field.asDouble(), std::stod(expected[d][c]));
                }
            }
        }
        EXPECT_EQ(events.back()["event"].asString(), "result");
        EXPECT_EQ(events.back()["exit"].asInt(), 0);
    }

    // Plain lines: a header and a line per day, "-" where nothing is.
    ProcessResult plain = Cli({"history", "--from", "2026-12-31", "--to", "2026-12-31"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // Both ends of the range count, so equal dates still list that day. In the tip each line break
    // character becomes one space to keep the day on one line: "\n" gives one space, "\r\n" gives
    // two.
    EXPECT_EQ(plain.out, "date  time  steps  water(%)  heart(bpm)  sleep(h)  mood  tip\n"
                         "2026-12-31  21:00:00  -  61  72  6.75  开心, \"很好\"  "
                         "line one line two  \xEF\xBF\xBD end\n");
    // The range bounds the CSV as well.
    ProcessResult later = Cli({"history", "--csv", "--from", "2027-01-01"});
    EXPECT_EQ(ReadCsv(later.out),
              (std::vector<std::vector<std::string>>{expected[0], expected[3]}));
    // A range without days is no error: the exit code is 0 and the header is still written.
    ProcessResult none = Cli({"history", "--csv", "--to", "2026-01-01"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(ReadCsv(none.out), std::vector<std::vector<std::string>>{expected[0]});
}

// Each failure names its cause and the fix that fits it.
TEST_F(HistoryCliTest, WhatItCannotDoIsSaid) {
    const std::string file = DataFolder() + SummaryHistory::kFileName;
    // Declared outside the loop because the lock must still be held while korvi-cli runs, after
    // the lambda that took it has returned.
    std::unique_ptr<WriteLockHolder> lock;
    const auto junk = [&] { Touch(file, std::string(4096, 'x')); };
    const auto newer = [&] {
        SqliteDb db;
        ASSERT_TRUE(db.Open(file, 1000));
        ASSERT_TRUE(db.SetUserVersion(SummaryHistory::kSchemaVersion + 1));
    };
    const auto link = [&] {
        // The target exists, so the refusal expected below is about the link itself and not about
        // a missing file.
        Touch(file + ".real", "");
        std::filesystem::create_symlink(file + ".real", file);
    };
    const auto closed = [&] {
        // A real database is made first and closed off afterwards. Its schema is too new as well,
        // yet the expected message is the one about permission: the file cannot be read far enough
        // to learn its schema.
        newer();
        ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    };
    // Another program's write that keeps readers out (a migration, say).
    const auto held = [&] {
        // Opened and closed once so that the database is there before the holder locks it, and so
        // that this process keeps no connection of its own.
        SqliteDb db;
        ASSERT_TRUE(db.Open(file, 1000));
        db.Close();
        lock = std::make_unique<WriteLockHolder>(file, true);
        ASSERT_TRUE(lock->Held());
    };
    const struct {
        const char* name;
        bool signedIn;
        std::function<void()> make; // of history.db
        bool normalUser;            // root reads every file: skipped as root
        std::vector<std::string> args;
        int exitCode;
        std::string err; // the start of standard error
    } cases[] = {
        {"nobody signed in", false, {}, false, {"history"}, 1, "korvi-cli: nobody is signed in"},
        {"not a database",
         true,
         junk,
         false,
         {"history"},
         1,
         "korvi-cli: cannot read the history: " + file +
             " is not a usable database (file is not a database); fix: move it aside with 'mv " +
             file + " " + file +
             ".broken': the next sync begins a new history and writes the summaries kept for "
             "it\n"},
        {"a newer schema",
         true,
         newer,
         false,
         {"history"},
         1,
         "korvi-cli: cannot read the history: " + file + " was written by a newer korvi (schema " +
             std::to_string(SummaryHistory::kSchemaVersion + 1) + ", this one knows " +
             std::to_string(SummaryHistory::kSchemaVersion) + "); fix: update korvi\n"},
        {"a link",
         true,
         link,
         false,
         {"history"},
         1,
         "korvi-cli: cannot read the history: " + file + ": a symbolic link, not a file\n"},
        {"closed to this user",
         true,
         closed,
         true,
         {"history"},
         1,
         "korvi-cli: cannot read the history: " + file +
             ": Permission denied; fix: let this "
             "user use it with 'chmod u+rw " +
             file + "'\n"},
        {"held by another program",
         true,
         held,
         false,
         {"history", "--csv"},
         1,
         "korvi-cli: cannot read the history: another korvi program is writing " + file +
             "; fix: wait until it is done, or close the other korvi programs, and try again\n"},
        {"a bad date",
         true,
         {},
         false,
         {"history", "--from", "2026-02-30"},
         2,
         "korvi-cli: --from \"2026-02-30\" is not a date: write it as YYYY-MM-DD"},
        {"both formats", true, {}, false, {"history", "--csv", "--json"}, 2, "usage: korvi-cli"},
        {"an unknown option",
         true,
         {},
         false,
         {"history", "--since", "2026-01-01"},
         2,
         "usage: korvi-cli"},
        {"a date missing", true, {}, false, {"history", "--to"}, 2, "usage: korvi-cli"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.normalUser && ::geteuid() == 0) continue;
        // The order matters: the lock of the case before is let go, then its files are removed,
        // links and closed files included, and only then is the folder configured anew. What make
        // puts there has to come last, or remove_all would take it away. An empty make leaves the
        // folder as ConfigureCli wrote it.
        lock.reset();
        std::filesystem::remove_all(DataFolder());
        ConfigureCli(DataFolder(), "http://127.0.0.1:9", "/dev/null", c.signedIn);
        if (c.make) c.make();
        ProcessResult run = Cli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Only the start has to match, so the usage cases need not repeat the whole help text.
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        // Nothing may reach standard output on a failure, not even the CSV header in the case that
        // asks for --csv, so a script never takes an error for an empty history.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    lock.reset();
}
