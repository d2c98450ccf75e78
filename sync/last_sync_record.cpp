/*
 * Boils a finished sync down to one stored record, with cancellation outranking success and
 * failure; LastStatusKeeper wraps the real observer to supply the closing text.
 */
#include "sync/last_sync_record.h"

namespace korvi {

LastSyncOutcome LastSyncOutcomeOf(const SyncResult& result) {
    if (result.cancelled) return LastSyncOutcome::Cancelled;
    return result.Succeeded() ? LastSyncOutcome::Succeeded : LastSyncOutcome::Failed;
}

LastSync RecordSyncEnd(const SyncResult& result, const std::wstring& lastStatus, int64_t endedAt,
                       const std::string& folder) {
    const LastSync last = MakeLastSync(LastSyncOutcomeOf(result), endedAt, lastStatus);
    SaveLastSync(last, folder);
    return last;
}

void LastStatusKeeper::OnStatus(const SyncStatus& status) {
    // Kept before passing on, so last_ is current while next_ handles the status.
    last_ = SyncStatusText(status);
    next_.OnStatus(status);
}

} // namespace korvi
