// How the summaries fetched reach the history: every open of it records the
// replies kept for it (pending_replies.h), whichever program kept them, so
// one that could not be written when it came goes in at the next open that
// can, exactly once.
#pragma once

#include "sync/history_problem.h"
#include "sync/summary_history.h"

#include <string>

namespace korvi {

// What became of the kept summaries.
struct HistoryWrite {
    int recorded = 0;       // new in the history
    int left = 0;           // still kept: the history did not take them
    HistoryProblem problem; // why, when left > 0 (or the history did not open)
    bool Failed() const { return problem.Failed(); }
};

// Opens the folder's history for the account, records home.dat the first
// time and then every kept summary; false (why in history.Problem() and in
// written) when it cannot be opened. busyMs: how long the writing waits for
// another program (a reader passes 0 and leaves them to the next open);
// the reading afterwards waits the history's usual time. Only where
// home.dat is known to be that account's: as its session begins, before a
// new reply replaces it.
bool OpenHistory(SummaryHistory& history, const std::string& folder, const HistoryAccount& account,
                 HistoryWrite* written = nullptr, int busyMs = SummaryHistory::kBusyMs);

// Records every kept summary into an open history; a failure is logged.
HistoryWrite RecordKeptReplies(SummaryHistory& history, const std::string& folder);

// What a history that failed leaves: its problem, and the summaries still
// kept for it.
HistoryWrite WriteFailed(const SummaryHistory& history, const std::string& folder);

// The warning of a write that failed, as the user reads it.
std::wstring SummaryNotRecordedText(const HistoryWrite& write);

} // namespace korvi
