// A sync's end as the last sync's record (shell/last_sync.h): the one rule
// of what counts as succeeded, failed or cancelled, for every program that
// syncs a data folder.
#pragma once

#include "shell/last_sync.h"
#include "sync/sync_report.h"

#include <cstdint>
#include <string>

namespace korvi {

LastSyncOutcome LastSyncOutcomeOf(const SyncResult& result);

// Records the sync's end in the folder (DataPath() by default): lastStatus
// is the status text it ended with. Returns the record, also when it could
// not be written (then only this program shows it).
LastSync RecordSyncEnd(const SyncResult& result, const std::wstring& lastStatus, int64_t endedAt,
                       const std::string& folder = {});

// Passes a sync's reports on and keeps the text of its last status: the
// words the sync ended with, for the record.
class LastStatusKeeper : public SyncObserver {
public:
    explicit LastStatusKeeper(SyncObserver& next) : next_(next) {}
    const std::wstring& LastStatus() const { return last_; }

    void OnStatus(const SyncStatus& status) override;
    void OnLog(const std::wstring& line) override { next_.OnLog(line); }
    void OnProgress(int64_t done, int64_t total) override { next_.OnProgress(done, total); }
    void OnUploadProgress(int64_t sent, int64_t total) override {
        next_.OnUploadProgress(sent, total);
    }
    void OnTokenInvalid() override { next_.OnTokenInvalid(); }
    void OnServiceFailed(const NetOutcome& why) override { next_.OnServiceFailed(why); }
    void OnFinished(const SyncResult& result) override { next_.OnFinished(result); }

private:
    SyncObserver& next_;
    std::wstring last_; // only the sync's thread writes and reads it
};

} // namespace korvi
