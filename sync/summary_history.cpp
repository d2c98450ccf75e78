/*
 * Turns home replies into day summaries and keeps them in an SQLite database, keyed by account,
 * day and time. Open comes first: it brings the tables up to the current schema through Migrate,
 * and the other database methods work on the connection it leaves open. A reply passes through
 * SummaryOfReply and Record on its way in, while Days reads back one summary per day. Reported
 * failures are left in problem_ by Fail or Newer.
 */
#include "sync/summary_history.h"

#include "cloud/http_tasks.h"
#include "shell/calendar.h"
#include "shell/log_file.h"
#include "sync/data_archive.h"

#include <cstdio>

namespace korvi {

namespace {

// "YYYY-MM-DD hh:mm:ss" (fields of any width) as a day and a time of fixed
// width, so that they sort as text; false when it is no real moment.
bool ReadSyncTime(const std::string& text, std::string& day, std::string& time) {
    // Fixed width matters because the database compares these as text: "8:00:00" would sort after
    // "10:00:00". So "2027-1-3 8:0:0" gives "2027-01-03" and "08:00:00". day and time are written
    // only on success.
    std::tm t{};
    if (!ReadLocalTime(text, t)) return false;
    const int year = t.tm_year + 1900, month = t.tm_mon + 1;
    // These bounds keep each printed field within its width; whether the day exists in the
    // calendar is left to IsArchiveDate. Second 60 is let through for a leap second.
    if (year < 1900 || year > 9999 || t.tm_hour < 0 || t.tm_hour > 23 || t.tm_min < 0 ||
        t.tm_min > 59 || t.tm_sec < 0 || t.tm_sec > 60 || month < 0 || month > 99 ||
        t.tm_mday < 0 || t.tm_mday > 99)
        return false;
    char dayText[16], timeText[16];
    std::snprintf(dayText, sizeof dayText, "%04d-%02d-%02d", year, month, t.tm_mday);
    std::snprintf(timeText, sizeof timeText, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    if (!IsArchiveDate(dayText)) return false;
    day = dayText;
    time = timeText;
    return true;
}

std::string StoredHomeKey(const HistoryAccount& account) {
    // The unit separator keeps "a"+"bc" and "ab"+"c" apart.
    return "stored-home-recorded:" + account.socialType + '\x1F' + account.socialId;
}

} // namespace

HistoryAccount AccountOf(const LoginSession& session) {
    return {session.socialType, session.socialId};
}

// Builds the summary aside and hands it over only when the reply has both a readable sync time and
// at least one row, so summary is untouched when this returns false. Without the time there would
// be no key to store it under. Should several sync times occur, the last one decides.
bool SummaryOfReply(const HomeReply& reply, DaySummary& summary) {
    if (!reply.success) return false;
    DaySummary read;
    bool timed = false, anyRow = false;
    for (const HomeItem& item : reply.items) {
        // The range check guards the index below: types count from 1, the array from 0, so type 1
        // fills rows[0].
        if (item.kind == kItemRow && item.type >= 1 && item.type <= kSummaryRows) {
            // A second row of a type stands, as on the home page.
            SummaryRow& row = read.rows[item.type - 1];
            row.present = true;
            row.title = item.title;
            row.value = item.value;
            row.unit = item.unit;
            row.number = ReadSummaryNumber(item.type, item.value, item.unit);
            anyRow = true;
        } else if (item.kind == kItemSyncTime) {
            timed = ReadSyncTime(item.value, read.day, read.time);
        } else if (item.kind == kItemTip) {
            read.tip = item.value;
        }
    }
    if (!timed || !anyRow) return false;
    summary = std::move(read);
    return true;
}

// Returns false in every case, so that a caller can note the problem and leave in one statement.
// Call it before any other work on db_, because the connection is handed to ProblemOf to describe
// what went wrong.
bool SummaryHistory::Fail(const std::string& what) {
    problem_ = ProblemOf(db_, path_, what);
    return false;
}

// Ends with either a usable database or a closed one with the reason in problem_; an earlier
// reason is cleared first. SQLite holds the foreign key setting per connection, not in the file,
// so it has to be set at each open for the cascade from summary to summary_row to work.
bool SummaryHistory::Open(const std::string& folder) {
    problem_ = {};
    path_ = folder + kFileName;
    if (!db_.Open(path_, kBusyMs)) return Fail({});
    // Rows go with their summary.
    db_.Execute("PRAGMA foreign_keys = ON");
    // The schema read once: a damaged file fails here, not at its first use.
    if (Migrate() && (db_.Prepare("SELECT 1 FROM summary, summary_row, meta LIMIT 0").IsValid() ||
                      Fail("cannot read the history")))
        return true;
    // Only after the problem was noted, since Fail needs the connection.
    db_.Close();
    return false;
}

// Fills problem_ by hand, as SQLite itself reported no error here. Migrate leaves at once after
// it, so the newer file's tables and version are not changed.
bool SummaryHistory::Newer(int version) {
    problem_.fault = HistoryFault::Newer;
    problem_.path = path_;
    problem_.detail =
        "schema " + std::to_string(version) + ", this one knows " + std::to_string(kSchemaVersion);
    problem_.message = path_ + " was written by a newer korvi (" + problem_.detail + ")";
    return false;
}

// Each step runs in a transaction of its own, which re-reads the version
// under the write lock: two programs that open an old file at once migrate
// it once. A file of this schema is not locked at all: a reader never waits
// for another program's write only to open it.
bool SummaryHistory::Migrate() {
    // A file that is no database, or one another program holds for
    // longer than the wait, fails here, before any lock is asked for.
    const std::optional<int> current = db_.UserVersion();
    if (!current) return Fail("cannot read the history's version");
    if (*current == kSchemaVersion) return true;
    if (*current > kSchemaVersion) return Newer(*current);
    // The version found under the first lock. It tells an old file, whose upgrade is logged, from
    // a new one at 0, which is not.
    std::optional<int> first;
    for (;;) {
        SqliteTransaction transaction(db_);
        if (!transaction.Began()) return Fail("cannot lock the history");
        const std::optional<int> version = db_.UserVersion();
        if (!version) return Fail("cannot read the history's version");
        if (!first) first = *version;
        // Reached after the last step, or at once when another program finished the work while
        // this one waited for the lock. This pass changed nothing, so there is nothing to commit.
        if (*version == kSchemaVersion) {
            if (*first > 0 && *first < kSchemaVersion)
                LogFile::GetInstance().LogA("history: schema %d brought up to %d", *first,
                                            kSchemaVersion);
            return true;
        }
        if (*version > kSchemaVersion) return Newer(*version);
        // A new file is at 0: one pass makes the tables and sets 1, the next adds the numbers and
        // sets 2. Any version above 0 runs MigrateToNumbers, so a further schema step needs a case
        // of its own here.
        const bool stepped = *version == 0 ? MigrateToTexts() : MigrateToNumbers();
        // The version is raised inside the step's transaction, so the tables and the number that
        // describes them change together. Were they apart, a program killed in between would run
        // the step again on tables already changed.
        if (!stepped || !db_.SetUserVersion(*version + 1)) return Fail("cannot update the history");
        if (!transaction.Commit()) return Fail("cannot update the history");
    }
}

// Runs only on a file at version 0. A change made here would not reach files already past it, so
// new columns belong in a later step. Record relies on the UNIQUE key to notice a summary it
// already holds, and the key of summary_row allows one row per type.
bool SummaryHistory::MigrateToTexts() {
    return db_.Execute("CREATE TABLE summary ("
                       "  id INTEGER PRIMARY KEY,"
                       "  social_type TEXT NOT NULL,"
                       "  social_id TEXT NOT NULL,"
                       "  day TEXT NOT NULL,"
                       "  time TEXT NOT NULL,"
                       "  tip TEXT NOT NULL DEFAULT '',"
                       "  UNIQUE (social_type, social_id, day, time));"
                       "CREATE TABLE summary_row ("
                       "  summary_id INTEGER NOT NULL REFERENCES summary(id) ON DELETE CASCADE,"
                       "  type INTEGER NOT NULL,"
                       "  title TEXT NOT NULL,"
                       "  value TEXT NOT NULL,"
                       "  unit TEXT NOT NULL,"
                       "  PRIMARY KEY (summary_id, type));"
                       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);");
}

// The numbers are read from the texts the rows already hold.
bool SummaryHistory::MigrateToNumbers() {
    // The column allows NULL, which is what existing rows hold until the loop below fills them. It
    // must exist before the UPDATE is prepared, since SQLite checks column names at that point.
    if (!db_.Execute("ALTER TABLE summary_row ADD COLUMN number REAL")) return false;
    SqliteStatement rows = db_.Prepare("SELECT rowid, type, value, unit FROM summary_row");
    SqliteStatement update = db_.Prepare("UPDATE summary_row SET number = ?1 WHERE rowid = ?2");
    if (!rows.IsValid() || !update.IsValid()) return false;
    // The update touches neither the rowid nor a column being read, so it does not disturb the
    // walk over the same table.
    while (rows.Step() && rows.HasRow()) {
        update.Reset();
        update.Bind(
            1, ReadSummaryNumber(static_cast<int>(rows.Integer(1)), rows.Text(2), rows.Text(3)));
        update.Bind(2, rows.Integer(0));
        if (!update.Run()) return false;
    }
    return true;
}

// Stores a summary and its rows in one transaction, so that no reader sees one without the other.
// The day and time must already have the fixed width that ReadSyncTime gives, or Days would pick
// and order them wrongly.
RecordResult SummaryHistory::Record(const HistoryAccount& account, const DaySummary& summary) {
    if (!account.IsKnown() || summary.day.empty()) return RecordResult::NotRecordable;
    SqliteTransaction transaction(db_);
    // The comma runs Fail first and then gives Failed as the result; the problem is noted before
    // the transaction object goes out of scope.
    if (!transaction.Began()) return Fail("cannot lock the history"), RecordResult::Failed;
    SqliteStatement insert =
        db_.Prepare("INSERT OR IGNORE INTO summary (social_type, social_id, day, time, tip) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.Bind(1, account.socialType);
    insert.Bind(2, account.socialId);
    insert.Bind(3, summary.day);
    insert.Bind(4, summary.time);
    insert.Bind(5, summary.tip);
    if (!insert.Run()) return Fail("cannot record a summary"), RecordResult::Failed;
    // No change means the key was there already. The summary stored first stands: the tip and rows
    // of this one are dropped, even if they differ.
    if (db_.Changes() == 0) return RecordResult::AlreadyRecorded;
    // Taken before the rows go in, because each of their inserts changes the connection's last id.
    const int64_t id = db_.LastInsertId();
    SqliteStatement row = db_.Prepare("INSERT INTO summary_row "
                                      "(summary_id, type, title, value, unit, number) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (int type = 1; type <= kSummaryRows; ++type) {
        const SummaryRow& r = summary.Row(type);
        // A type the reply did not have gets no row, so Days later leaves it as not present.
        if (!r.present) continue;
        // SQLite takes new values only on a statement that was reset after its last run.
        row.Reset();
        row.Bind(1, id);
        row.Bind(2, static_cast<int64_t>(type));
        row.Bind(3, r.title);
        row.Bind(4, r.value);
        row.Bind(5, r.unit);
        row.Bind(6, r.number);
        if (!row.Run()) return Fail("cannot record a summary"), RecordResult::Failed;
    }
    if (!transaction.Commit()) return Fail("cannot record a summary"), RecordResult::Failed;
    return RecordResult::Recorded;
}

// Looks up the same four fields as the UNIQUE key, so tip and rows play no part. A query that
// fails also gives false, without a note in problem_.
bool SummaryHistory::Has(const HistoryAccount& account, const DaySummary& summary) {
    SqliteStatement query = db_.Prepare("SELECT 1 FROM summary WHERE social_type = ?1 AND "
                                        "social_id = ?2 AND day = ?3 AND time = ?4");
    query.Bind(1, account.socialType);
    query.Bind(2, account.socialId);
    query.Bind(3, summary.day);
    query.Bind(4, summary.time);
    return query.Step() && query.HasRow();
}

bool SummaryHistory::Days(const HistoryAccount& account, const std::string& from,
                          const std::string& to, std::vector<DaySummary>& days) {
    // Cleared first, so that an unknown account gives success with no days rather than what the
    // caller had in the list.
    days.clear();
    if (!account.IsKnown()) return true;
    // A day's summary is the one of its latest sync time.
    SqliteStatement query = db_.Prepare(
        "SELECT s.id, s.day, s.time, s.tip, r.type, r.title, r.value, r.unit, r.number "
        "FROM summary s LEFT JOIN summary_row r ON r.summary_id = s.id "
        "WHERE s.social_type = ?1 AND s.social_id = ?2 "
        "  AND (?3 = '' OR s.day >= ?3) AND (?4 = '' OR s.day <= ?4) "
        "  AND s.time = (SELECT MAX(t.time) FROM summary t WHERE t.social_type = s.social_type "
        "                AND t.social_id = s.social_id AND t.day = s.day) "
        "ORDER BY s.day, r.type");
    query.Bind(1, account.socialType);
    query.Bind(2, account.socialId);
    // Both ends are inclusive, and an empty one leaves its side open. With syncs at 08:00:00 and
    // 21:30:00 on one day, the query gives only the one of 21:30:00.
    query.Bind(3, from);
    query.Bind(4, to);
    // No id that SQLite assigned here is -1, so the first row starts a new day. Comparing with the
    // previous id is enough: the query leaves one summary per day and sorts by day, which keeps
    // its rows together.
    int64_t current = -1;
    while (query.Step()) {
        // Step is true at the end of the rows as well, with HasRow false. This is the way out on
        // success; leaving the loop by its condition means the read failed.
        if (!query.HasRow()) return true;
        if (query.Integer(0) != current) {
            current = query.Integer(0);
            DaySummary day;
            day.day = query.Text(1);
            day.time = query.Text(2);
            day.tip = query.Text(3);
            days.push_back(std::move(day));
        }
        // The LEFT JOIN keeps a summary that has no rows and gives NULL for the type, which SQLite
        // reads as 0. The day is then listed with its time and tip alone.
        const int64_t type = query.Integer(4);
        if (type < 1 || type > kSummaryRows) continue; // a summary without rows
        SummaryRow& row = days.back().rows[type - 1];
        row.present = true;
        row.title = query.Text(5);
        row.value = query.Text(6);
        row.unit = query.Text(7);
        row.number = query.Number(8);
    }
    // The days read before the failure are dropped, so a caller can't take part of the range for
    // the whole.
    days.clear();
    return Fail("cannot read the history");
}

// Takes in the stored home file once per account, with a mark in meta to remember it. The mark is
// looked up before the file is opened, so later calls cost one query.
RecordResult SummaryHistory::RecordStoredHomeOnce(const HistoryAccount& account,
                                                  const std::string& homeFile) {
    if (!account.IsKnown()) return RecordResult::NotRecordable;
    const std::string key = StoredHomeKey(account);
    SqliteStatement seen = db_.Prepare("SELECT 1 FROM meta WHERE key = ?1");
    seen.Bind(1, key);
    if (!seen.Step()) return Fail("cannot read the history"), RecordResult::Failed;
    if (seen.HasRow()) return RecordResult::AlreadyRecorded;
    HomeReply reply;
    RecordResult result = RecordResult::NotRecordable;
    if (ReadStoredReply(homeFile, reply) == 0) result = RecordReply(account, reply);
    // A failed record is left unmarked, so the next call tries again. Every other result is
    // marked, also a file that was unreadable or held no summary, and is not looked at again for
    // this account.
    if (result == RecordResult::Failed) return result;
    SqliteStatement mark = db_.Prepare("INSERT OR IGNORE INTO meta (key, value) VALUES (?1, '1')");
    mark.Bind(1, key);
    // Unmarked, the summary is only found recorded the next time.
    mark.Run();
    return result;
}

// Only a failed write is logged; a reply without a summary is an ordinary result. The message is
// the one Record has just left in problem_.
RecordResult SummaryHistory::RecordReply(const HistoryAccount& account, const HomeReply& reply) {
    DaySummary summary;
    if (!account.IsKnown() || !SummaryOfReply(reply, summary)) return RecordResult::NotRecordable;
    const RecordResult result = Record(account, summary);
    if (result == RecordResult::Failed)
        LogFile::GetInstance().LogA("history not recorded: %s", problem_.message.c_str());
    return result;
}

} // namespace korvi
