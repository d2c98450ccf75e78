/*
 * Maps a sync status to the sentence the user reads: the stage picks the text, and the status
 * fields that stage uses fill its gaps. It keeps no state, so one status can go to the status line
 * and, through this function, to the log, as SyncJob::Run does. Folder and detail travel as UTF-8
 * and are widened here.
 */
#include "sync/sync_report.h"

#include "platform/unicode.h"
#include "shell/user_texts.h"
#include "sync/data_archive.h"

namespace korvi {

std::wstring SyncStatusText(const SyncStatus& status) {
    switch (status.stage) {
    case SyncStage::SyncingTime:
        return Text(TextId::SyncingTime);
    case SyncStage::SyncingAlarms:
        return Text(TextId::SyncingAlarms);
    case SyncStage::SyncingData:
        // The first file, or a place left at 0, gets the plain text; file 2 is the first to be
        // named by its number.
        return status.file > 1 ? FormatText(TextId::SyncingDataFile, {std::to_wstring(status.file)})
                               : Text(TextId::SyncingData);
    case SyncStage::DataFailed:
        // A file the disk would not take is the disk's fault, not the line's.
        if (!status.folder.empty())
            return FormatText(TextId::DataNotStored,
                              {Utf8ToWide(status.folder), Utf8ToWide(status.detail)});
        // The code is given twice, in words and as the bare number. A status with a folder has
        // returned above, so its code is not shown.
        return FormatText(TextId::DataSyncFailed,
                          {FormatDockResult(status.code), std::to_wstring(status.code)});
    case SyncStage::NoDataToAnalyse:
        return Text(TextId::NoDataToAnalyse);
    case SyncStage::Analysing:
        return Text(TextId::Analysing);
    case SyncStage::Analysed:
        return Text(TextId::AnalysisSucceeded);
    case SyncStage::AnalysisFailed:
        // A request that failed says how; a reply that said no, just that.
        if (!status.detail.empty())
            return FormatText(TextId::AnalysisFailedBecause, {Utf8ToWide(status.detail)});
        return Text(TextId::AnalysisFailed);
    case SyncStage::WaitingForOtherSync:
        return Text(TextId::WaitingForOtherSync);
    case SyncStage::OtherSyncTooLong:
        return Text(TextId::OtherSyncTooLong);
    case SyncStage::FolderNotLockable:
        return FormatText(TextId::DataFolderNotLockable,
                          {Utf8ToWide(status.folder), Utf8ToWide(status.detail)});
    case SyncStage::DataPulled:
        // bytes is signed and must not be negative here: the cast would turn -1 into an enormous
        // size.
        return FormatText(TextId::DataPulled,
                          {std::to_wstring(status.files),
                           Utf8ToWide(FormatArchiveSize(static_cast<uint64_t>(status.bytes)))});
    case SyncStage::NotPutAway:
        return FormatText(TextId::DataNotPutAway, {Utf8ToWide(status.detail)});
    case SyncStage::RingKeepsOffering:
        return Text(TextId::RingKeepsOffering);
    case SyncStage::FilesRemainOnRing:
        return FormatText(TextId::FilesRemainOnRing, {std::to_wstring(status.files)});
    case SyncStage::DataNotSent:
        return FormatText(TextId::DataNotSent, {Utf8ToWide(status.detail)});
    case SyncStage::AlarmsUnreadable:
        return FormatText(TextId::AlarmsNotSynced, {Utf8ToWide(status.detail)});
    case SyncStage::WaitingForDock:
        // SyncJob::Run narrows the holders' text to UTF-8 to fit detail; this widens it again.
        return FormatText(TextId::WaitingForDock, {Utf8ToWide(status.detail)});
    case SyncStage::DockHeldTooLong:
        return FormatText(TextId::DockHeldTooLong, {Utf8ToWide(status.detail)});
    case SyncStage::RingInBootLoader:
        return Text(TextId::RingInBootLoader);
    case SyncStage::RepliesReadElsewhere:
        return FormatText(TextId::RepliesReadElsewhere, {Utf8ToWide(status.detail)});
    }
    // Every stage returns above, so only a value outside the enum gets this empty text. With no
    // default label, compilers can warn when a new stage has no case.
    return {};
}

} // namespace korvi
