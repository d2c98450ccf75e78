// The ring steps of one sync, on the background worker: the ring's clock,
// its three alarms and its next data file, reported as status and log texts.
#pragma once

#include "dock/dock_result.h"
#include "dock/progress.h"
#include "dock/ring_link.h"
#include "shell/message_target.h"

#include <array>
#include <atomic>

namespace korvi {

inline constexpr const wchar_t* kTextSyncingTime = L"正在同步时间 ...";
inline constexpr const wchar_t* kTextTimeDone = L"同步时间结束 ...";
inline constexpr const wchar_t* kTextSyncingAlarms = L"正在同步闹钟 ...";
inline constexpr const wchar_t* kTextAlarmsDone = L"同步闹钟结束 ...";
inline constexpr const wchar_t* kTextSyncingData = L"正在同步数据 ...";
inline constexpr const wchar_t* kTextDataDone = L"同步数据结束 ...";

struct SyncStepResults {
    int time = DOCK_OK;
    int alarms = DOCK_OK;
    int data = DOCK_OK;
    bool cancelled = false;
    // No data on the ring is not a failure.
    bool AllSucceeded() const {
        return time == DOCK_OK && alarms == DOCK_OK && (data == DOCK_OK || data == DOCK_NO_DATA);
    }
};

// Clears cancel, then sets the time, the alarms and pulls one data file. A
// failed step does not stop the next ones; after a cancel during the data
// step nothing more is reported.
SyncStepResults RunSyncSteps(RingLink& ring, const std::array<AlarmRecord, 3>& alarms,
                             std::atomic<bool>& cancel, MessageTarget* target);

// Reports download progress to a window as WM_SYNC_PROGRESS.
class PostingSyncProgress : public CSyncInterface {
public:
    explicit PostingSyncProgress(MessageTarget* target) : target_(target) {}
    void OnProgress(int64_t done, int64_t total) override;

private:
    MessageTarget* target_;
};

} // namespace korvi
