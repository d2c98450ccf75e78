// The last sync's end, kept in setting.ini's "Sync" group so that it is in
// sight after the sync's own status line has gone, and after a restart:
// when it ended, how, and the words it ended with. The window, korvi-cli
// and watch of one data folder share the record.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace korvi {

enum class LastSyncOutcome { None, Succeeded, Failed, Cancelled };

struct LastSync {
    LastSyncOutcome outcome = LastSyncOutcome::None; // None: no sync has ended here yet
    int64_t endedAt = 0;                             // seconds since the epoch
    std::wstring reason;                             // Failed: the sync's last status text
};

// The record of a sync that ended at endedAt: its last status text, without
// the trailing " ..." the running steps carry, is the failure's reason.
LastSync MakeLastSync(LastSyncOutcome outcome, int64_t endedAt, const std::wstring& lastStatus);

// Writes the record into the folder's setting.ini (DataPath() by default),
// under the file's lock; false when it could not be written.
bool SaveLastSync(const LastSync& last, const std::string& folder = {});
// The folder's record; outcome None when there is none or it is unreadable.
LastSync LoadLastSync(const std::string& folder = {});

// "上次同步：今天 14:32 · 成功": the day as today, yesterday or a date,
// seen from now (local time); empty for no record.
std::wstring LastSyncText(const LastSync& last, std::time_t now);

} // namespace korvi
