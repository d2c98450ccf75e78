/*
 * Runs the three steps of a sync in a fixed order over one RingLink, posts their start, failure
 * and end to a window and gathers their codes for the caller. A null target drops the reports, not
 * the steps.
 */
#include "dock/sync_steps.h"

#include "shell/messages.h"

namespace korvi {

namespace {

// Hands over the bare pointer, not a copy, so text has to outlive the message; the string
// constants used here do.
void Text(MessageTarget* target, unsigned id, const wchar_t* text) {
    if (target) target->Post(id, reinterpret_cast<std::intptr_t>(text), 0);
}

// "<prefix><result text>--(<code>)"
void String(MessageTarget* target, unsigned id, const wchar_t* prefix, int code) {
    if (!target) return;
    std::wstring text = prefix + FormatDockResult(code) + L"--(" + std::to_wstring(code) + L")";
    target->Post(id, 0, 0, std::make_unique<PayloadOf<std::wstring>>(std::move(text)));
}

} // namespace

void PostingSyncProgress::OnProgress(int64_t done, int64_t total) {
    if (target_)
        target_->Post(WM_SYNC_PROGRESS, static_cast<std::intptr_t>(done),
                      static_cast<std::intptr_t>(total));
}

SyncStepResults RunSyncSteps(RingLink& ring, const std::array<AlarmRecord, 3>& alarms,
                             std::atomic<bool>& cancel, MessageTarget* target) {
    SyncStepResults r;
    // A cancel set before this line is lost. One set during the time or alarm step stays set until
    // the download looks at it.
    cancel = false;

    Text(target, WM_LOG_TEXT, kTextSyncingTime);
    Text(target, WM_SYNC_STATUS_TEXT, kTextSyncingTime);
    r.time = ring.SyncTime();
    if (r.time != DOCK_OK) String(target, WM_LOG_STRING, L"Sync Time error:", r.time);
    Text(target, WM_LOG_TEXT, kTextTimeDone);

    Text(target, WM_SYNC_STATUS_TEXT, kTextSyncingAlarms);
    Text(target, WM_LOG_TEXT, kTextSyncingAlarms);
    r.alarms = ring.SetAlarms(BuildAlarmBlock(alarms));
    if (r.alarms != DOCK_OK) String(target, WM_LOG_STRING, L"Sync Clock error:", r.alarms);
    Text(target, WM_LOG_TEXT, kTextAlarmsDone);

    Text(target, WM_SYNC_STATUS_TEXT, kTextSyncingData);
    Text(target, WM_LOG_TEXT, kTextSyncingData);
    r.data = ring.DownloadDataFile(cancel);
    // cancel outranks the result: even a download that finished with DOCK_OK counts as cancelled
    // once it is set. r.data keeps its code.
    if (cancel) {
        r.cancelled = true;
        return r;
    }
    if (r.data != DOCK_OK && r.data != DOCK_NO_DATA) {
        String(target, WM_SYNC_STATUS_STRING, L"同步数据出错:", r.data);
        String(target, WM_LOG_STRING, L"Sync Data error:", r.data);
    }
    Text(target, WM_LOG_TEXT, kTextDataDone);
    return r;
}

} // namespace korvi
