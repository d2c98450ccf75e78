#include "sync/ring_steps.h"

#include "platform/unicode.h"
#include "shell/user_texts.h"

#include <map>
#include <sys/stat.h>
#include <utility>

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

// A ring that does not answer may be one left in its boot loader (an update
// cut short), or the line may be read by another program: either is said,
// and the steps end, since no other request would be answered.
bool RingCannotAnswer(RingLink& ring, SyncObserver& observer, RingStepResults& r) {
    if (ring.InBootLoader()) {
        r.bootLoader = true;
        observer.OnStatus({SyncStage::RingInBootLoader});
        observer.OnLog(SyncStatusText({SyncStage::RingInBootLoader}));
        return true;
    }
    const std::vector<NodeHolder> readers = PortOpeners(ring.DevicePath());
    if (readers.empty()) return false;
    r.lineReaders = HoldersText(readers);
    SyncStatus status{SyncStage::RepliesReadElsewhere};
    status.detail = WideToUtf8(r.lineReaders);
    observer.OnStatus(status);
    observer.OnLog(SyncStatusText(status));
    return true;
}

int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Pulls files until the ring has none, a download fails or the sync is
// cancelled.
void PullFiles(RingLink& ring, const std::atomic<bool>& cancel, SyncObserver& observer,
               const std::string& dataFolder, int mostFiles, RingStepResults& r) {
    int file = 1;
    bool told = false; // the status line names the file under way
    auto tell = [&] {
        SyncStatus status{SyncStage::SyncingData};
        status.file = file;
        observer.OnStatus(status);
        told = true;
    };
    ring.port.progress = [&](int64_t done, int64_t total) {
        // A later file is named once its header has come: asking a ring
        // that has none left is no file.
        if (!told && total > 0) tell();
        observer.OnProgress(done, total);
    };
    // What this sync was given, and whether the ring answered its
    // acknowledgement: the same number and bytes again after an answered
    // one (or a third time at all) is a ring that does not drop its files.
    std::map<std::pair<uint32_t, std::string>, int> given;
    bool lastAnswered = true;
    for (; file <= mostFiles && !cancel; ++file) {
        told = false;
        if (file == 1) tell();
        const int result = ring.DownloadDataFile(cancel, dataFolder);
        NoteOpenError(result, ring, r);
        if (result == DOCK_OK) {
            if (!ring.lastAckAnswered) {
                ++r.acksUnanswered;
                observer.OnLog(L"the ring did not answer the acknowledgement: it may offer the "
                               L"file again, which is then kept once");
            }
            const int times = ++given[{ring.lastFileNumber, ring.lastSha256}];
            const bool again = times > 2 || (times == 2 && lastAnswered);
            lastAnswered = ring.lastAckAnswered;
            if (ring.lastWasKnown) {
                ++r.known;
                // A file put away long ago has no path here any more.
                observer.OnLog(Utf8ToWide(
                    "already here  " +
                    (ring.lastDataFile.empty()
                         ? "file " + std::to_string(ring.lastFileNumber) + " (sent before)"
                         : ring.lastDataFile)));
            } else {
                ++r.files;
                r.bytes += FileSize(ring.lastDataFile);
                r.lastFile = ring.lastDataFile;
                observer.OnLog(Utf8ToWide("pulled  " + ring.lastDataFile));
            }
            if (again) {
                r.ringKeepsOffering = true;
                observer.OnStatus({SyncStage::RingKeepsOffering});
                observer.OnLog(SyncStatusText({SyncStage::RingKeepsOffering}));
                break;
            }
            continue;
        }
        // No more files: the data step has done its work.
        r.data = result == DOCK_NO_DATA && r.files > 0 ? DOCK_OK : result;
        r.storeFailedIn = ring.storeFailedIn;
        r.storeFailure = ring.storeFailure;
        break;
    }
    // The bound reached with the ring still giving: what is left waits.
    if (file > mostFiles && !cancel && !r.ringKeepsOffering) r.filesRemainOnRing = true;
    ring.port.progress = nullptr;
}

} // namespace

RingStepResults RunRingSteps(RingLink& ring, const StoredAlarms& alarms,
                             const std::atomic<bool>& cancel, SyncObserver& observer,
                             const std::string& dataFolder, int mostFiles) {
    RingStepResults r;
    // A cancel ends every wait for the ring at once.
    ring.port.cancel = &cancel;
    struct Detach {
        RingLink& ring;
        ~Detach() { ring.port.cancel = nullptr; }
    } detach{ring};

    if (ring.StopStrayTransfer()) observer.OnLog(L"stopped a transfer an earlier run left going");
    observer.OnLog(Text(TextId::SyncingTime));
    observer.OnStatus({SyncStage::SyncingTime});
    r.time = ring.SyncTime();
    NoteOpenError(r.time, ring, r);
    if (cancel) {
        r.cancelled = true;
        return r;
    }
    if (r.time == DOCK_READ_FAILED && RingCannotAnswer(ring, observer, r)) {
        r.alarms = r.data = r.time;
        return r;
    }
    observer.OnLog(r.time == DOCK_OK ? Text(TextId::TimeSynced) : StepError(L"Sync Time", r.time));

    const std::optional<AlarmBlock> block = RingAlarmBlock(alarms);
    if (!block) {
        // No block is made from a setting that cannot be read: the ring
        // keeps the alarms it has, the clock and the data go on.
        SyncStatus skipped{SyncStage::AlarmsUnreadable};
        skipped.detail = r.alarmsUnreadable = UnreadableAlarmNumbers(alarms);
        observer.OnStatus(skipped);
        observer.OnLog(SyncStatusText(skipped));
    } else {
        observer.OnStatus({SyncStage::SyncingAlarms});
        observer.OnLog(Text(TextId::SyncingAlarms));
        r.alarms = ring.SetAlarms(*block);
        NoteOpenError(r.alarms, ring, r);
        if (cancel) {
            r.cancelled = true;
            return r;
        }
        observer.OnLog(r.alarms == DOCK_OK ? Text(TextId::AlarmsSynced)
                                           : StepError(L"Sync Clock", r.alarms));
    }

    observer.OnLog(Text(TextId::SyncingData));
    PullFiles(ring, cancel, observer, dataFolder, mostFiles, r);
    if (cancel) {
        r.cancelled = true;
        return r;
    }
    if (r.data != DOCK_OK && r.data != DOCK_NO_DATA) {
        SyncStatus failed{SyncStage::DataFailed, r.data};
        failed.file = r.files + 1;
        failed.folder = r.storeFailedIn;
        failed.detail = r.storeFailure;
        observer.OnStatus(failed);
        observer.OnLog(StepError(L"Sync Data", r.data));
        // Not the line but the disk: say so, the code alone reads as a line fault.
        if (!r.storeFailedIn.empty())
            observer.OnLog(L"Sync Data error: the data file could not be stored in " +
                           Utf8ToWide(r.storeFailedIn) + L" (" + Utf8ToWide(r.storeFailure) + L")");
    }
    if (r.files > 0) {
        SyncStatus pulled{SyncStage::DataPulled};
        pulled.files = r.files;
        pulled.bytes = r.bytes;
        // A failure stays what the status line shows; the count is logged.
        if (r.data == DOCK_OK)
            observer.OnStatus(pulled);
        else
            observer.OnLog(SyncStatusText(pulled));
    }
    if (r.filesRemainOnRing) {
        SyncStatus remain{SyncStage::FilesRemainOnRing};
        remain.files = r.files;
        observer.OnStatus(remain);
        observer.OnLog(SyncStatusText(remain));
    }
    observer.OnLog(Text(TextId::DataSynced));
    return r;
}

RingStepResults PortNotOpened(int openError, SyncObserver& observer) {
    RingStepResults r;
    r.time = r.alarms = r.data = DOCK_OPEN_FAILED;
    r.openError = openError;
    observer.OnLog(StepError(L"Sync Time", r.time));
    observer.OnLog(StepError(L"Sync Clock", r.alarms));
    SyncStatus failed{SyncStage::DataFailed, r.data};
    failed.file = 1;
    observer.OnStatus(failed);
    observer.OnLog(StepError(L"Sync Data", r.data));
    return r;
}

} // namespace korvi
