#include "sync/ring_steps.h"

#include "platform/unicode.h"
#include "shell/user_texts.h"

namespace korvi {

namespace {

// The log line of a failed step: "<what> error:<result text>--(<code>)".
std::wstring StepError(const wchar_t* what, int code) {
    return std::wstring(what) + L" error:" + DockResultWithCode(code);
}

// Keeps why the port of the first step that could not open it would not open.
void NoteOpenError(int code, const RingLink& ring, RingStepResults& r) {
    if (code == DOCK_OPEN_FAILED && r.openError == 0) r.openError = ring.port.openError;
}

} // namespace

RingStepResults RunRingSteps(RingLink& ring, const std::array<AlarmRecord, 3>& alarms,
                             const std::atomic<bool>& cancel, SyncObserver& observer,
                             const std::string& dataFolder) {
    RingStepResults r;

    if (ring.StopStrayTransfer()) observer.OnLog(L"stopped a transfer an earlier run left going");
    observer.OnLog(Text(TextId::SyncingTime));
    observer.OnStatus({SyncStage::SyncingTime});
    r.time = ring.SyncTime();
    NoteOpenError(r.time, ring, r);
    if (r.time != DOCK_OK) observer.OnLog(StepError(L"Sync Time", r.time));
    observer.OnLog(Text(TextId::TimeSynced));

    observer.OnStatus({SyncStage::SyncingAlarms});
    observer.OnLog(Text(TextId::SyncingAlarms));
    r.alarms = ring.SetAlarms(BuildAlarmBlock(alarms));
    NoteOpenError(r.alarms, ring, r);
    if (r.alarms != DOCK_OK) observer.OnLog(StepError(L"Sync Clock", r.alarms));
    observer.OnLog(Text(TextId::AlarmsSynced));

    observer.OnStatus({SyncStage::SyncingData});
    observer.OnLog(Text(TextId::SyncingData));
    ring.port.progress = [&observer](int64_t done, int64_t total) {
        observer.OnProgress(done, total);
    };
    r.data = ring.DownloadDataFile(cancel, dataFolder);
    ring.port.progress = nullptr;
    NoteOpenError(r.data, ring, r);
    if (cancel) {
        r.cancelled = true;
        return r;
    }
    if (r.data != DOCK_OK && r.data != DOCK_NO_DATA) {
        observer.OnStatus({SyncStage::DataFailed, r.data});
        observer.OnLog(StepError(L"Sync Data", r.data));
        // Not the line but the disk: say so, the code alone reads as a line fault.
        if (!ring.storeFailedIn.empty())
            observer.OnLog(L"Sync Data error: the data file could not be stored in " +
                           Utf8ToWide(ring.storeFailedIn) + L" (disk full or not writable)");
    }
    observer.OnLog(Text(TextId::DataSynced));
    return r;
}

} // namespace korvi
