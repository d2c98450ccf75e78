/*
 * Moves summaries from reply files on disk into the history database, and reports what it could
 * not take. OpenHistory opens the database, offers it home.dat, then passes control to
 * RecordKeptReplies, which works through the kept files and deletes those it is done with. A
 * HistoryWrite carries the counts and the first lasting problem back to the caller, and failures
 * are logged on the way.
 */
#include "sync/history_keeper.h"

#include "cloud/http_tasks.h"
#include "platform/unicode.h"
#include "shell/log_file.h"
#include "shell/user_texts.h"
#include "sync/pending_replies.h"

#include <unistd.h>

namespace korvi {

namespace {

void Log(const HistoryWrite& write) {
    if (write.Failed())
        LogFile::GetInstance().LogA("history not recorded (%s, %d kept): %s",
                                    HistoryFaultName(write.problem.fault), write.left,
                                    write.problem.message.c_str());
}

} // namespace

HistoryWrite RecordKeptReplies(SummaryHistory& history, const std::string& folder) {
    HistoryWrite write;
    const std::vector<PendingReply> replies = PendingReplies(folder);
    for (size_t n = 0; n < replies.size(); ++n) {
        const PendingReply& kept = replies[n];
        HomeReply reply;
        DaySummary summary;
        const int read = ReadStoredReply(kept.path, reply);
        if (read == kReadCannotOpen) {
            // Not this user's to read (kept by root's korvi-cli): it stays.
            LogFile::GetInstance().LogA("history: cannot read %s", kept.path.c_str());
            continue;
        }
        // A file that can be read but yields no summary would fail the same way at every open, so
        // it is logged and then deleted below like a recorded one.
        if (read != 0 || !SummaryOfReply(reply, summary)) {
            LogFile::GetInstance().LogA("history: %s holds no summary", kept.path.c_str());
        } else if (!history.Has(kept.account, summary)) {
            // Looked up first, without the write lock: a summary the history
            // has already goes at once, and a reader never waits to write.
            const RecordResult result = history.Record(kept.account, summary);
            if (result == RecordResult::Failed) {
                // The failed reply counts as left too: with five replies and a failure at n = 2,
                // left is 3. The break keeps this file and the later ones on disk for the next
                // open.
                write.left = static_cast<int>(replies.size() - n);
                write.problem = history.Problem();
                break;
            }
            if (result == RecordResult::Recorded) ++write.recorded;
        }
        ::unlink(kept.path.c_str());
    }
    Log(write);
    return write;
}

HistoryWrite WriteFailed(const SummaryHistory& history, const std::string& folder) {
    HistoryWrite write;
    write.problem = history.Problem();
    write.left = static_cast<int>(PendingReplies(folder).size());
    Log(write);
    return write;
}

std::wstring SummaryNotRecordedText(const HistoryWrite& write) {
    return FormatText(TextId::SummaryNotRecorded,
                      {HistoryCauseText(write.problem), std::to_wstring(write.left)});
}

bool OpenHistory(SummaryHistory& history, const std::string& folder, const HistoryAccount& account,
                 HistoryWrite* written, int busyMs) {
    if (!history.Open(folder)) {
        const HistoryWrite write = WriteFailed(history, folder);
        if (written) *written = write;
        return false;
    }
    // Set only after the open succeeded, so the early return above has nothing to restore.
    history.SetBusyWait(busyMs);
    const std::string home = folder + "home.dat";
    HistoryProblem homeProblem;
    const RecordResult stored = history.RecordStoredHomeOnce(account, home);
    // Kept when the history could not take it: a new reply may replace
    // home.dat before it can.
    if (stored == RecordResult::Failed) {
        homeProblem = history.Problem();
        KeepPendingReply(folder, account, home);
    }
    // Runs after home.dat was kept, so a summary refused a moment ago is tried once more here, and
    // is counted in left if it fails again.
    HistoryWrite write = RecordKeptReplies(history, folder);
    if (stored == RecordResult::Recorded) ++write.recorded;
    if (!write.Failed() && homeProblem.Failed()) write.problem = homeProblem;
    history.SetBusyWait(SummaryHistory::kBusyMs);
    if (written) *written = write;
    return true;
}

} // namespace korvi
