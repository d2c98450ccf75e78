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

} // namespace korvi
