// The user's own history of the service's home summaries: every summary
// whose sync time is new is kept in history.db (SQLite) in the data folder,
// one history per account. The window, korvi-cli and watch may write at the
// same time: SQLite's locks order them, and a summary seen twice is kept
// once.
#pragma once

#include "cloud/server_api.h"
#include "platform/sqlite_db.h"
#include "shell/settings.h"
#include "sync/history_problem.h"
#include "sync/summary_numbers.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace korvi {

// Whose history: the account's social type and id.
struct HistoryAccount {
    std::string socialType;
    std::string socialId;
    bool IsKnown() const { return !socialType.empty() || !socialId.empty(); }
};
HistoryAccount AccountOf(const LoginSession& session);

// One row of a summary as the service sent it, and its number.
struct SummaryRow {
    bool present = false;
    std::string title;
    std::string value;
    std::string unit;
    std::optional<double> number;
};

struct DaySummary {
    std::string day;  // "YYYY-MM-DD" of the sync time, the service's local day
    std::string time; // "hh:mm:ss"
    std::array<SummaryRow, kSummaryRows> rows; // by row type: rows[type - 1]
    std::string tip;
    const SummaryRow& Row(int type) const { return rows[type - 1]; }
};

// The summary a home reply holds; false when the reply did not succeed or
// has no sync time that reads as a date and time.
bool SummaryOfReply(const HomeReply& reply, DaySummary& summary);

enum class RecordResult {
    Recorded,
    AlreadyRecorded, // a summary of that sync time is in the history
    NotRecordable,   // no account, or no summary in the reply
    Failed,
};

class SummaryHistory {
public:
    // The schema this build writes. 1: the summaries and their rows as
    // texts; 2: each row's number beside its text.
    static constexpr int kSchemaVersion = 2;
    static constexpr const char* kFileName = "history.db";
    // How long a statement waits for another program's write.
    static constexpr int kBusyMs = 10000;

    // Opens folder + history.db (made when missing, 0600) and brings an
    // older schema up to this one. False when it cannot, or when the file
    // is of a newer schema than this build knows.
    bool Open(const std::string& folder);
    // Why the last step failed: its cause and message.
    const HistoryProblem& Problem() const { return problem_; }
    std::string Error() const { return problem_.message; }
    // How long each statement waits for another program's write from now on
    // (kBusyMs after Open).
    void SetBusyWait(int ms) { db_.SetBusyTimeout(ms); }

    RecordResult Record(const HistoryAccount& account, const DaySummary& summary);
    // The summary a home reply holds (NotRecordable when it holds none);
    // a failure is logged.
    RecordResult RecordReply(const HistoryAccount& account, const HomeReply& reply);
    // Whether a summary of that sync time is in the account's history.
    bool Has(const HistoryAccount& account, const DaySummary& summary);
    // The latest summary of each day from..to (both included, "YYYY-MM-DD";
    // empty: no bound), oldest first.
    bool Days(const HistoryAccount& account, const std::string& from, const std::string& to,
              std::vector<DaySummary>& days);
    // The first time an account's history is opened, the stored home.dat of
    // the folder (the last summary shown) is recorded for it; Failed when
    // the history could not take it (tried again the next time).
    RecordResult RecordStoredHomeOnce(const HistoryAccount& account, const std::string& homeFile);

private:
    bool Migrate();
    bool Newer(int version);
    bool MigrateToTexts();
    bool MigrateToNumbers();
    bool Fail(const std::string& what);

    SqliteDb db_;
    std::string path_;
    HistoryProblem problem_;
};

} // namespace korvi
