/*
 * Sends the data files waiting in a folder to the service for analysis and tells an observer how
 * it went. It first settles under the folder's lock what an earlier run left in the journal, then
 * sends batch after batch, and after a batch the service answered it takes the lock again to put
 * the confirmed files away. Troubles that don't stop the run are gathered on the way and decide
 * the outcome at the end, where unsent files weigh more than files not put away.
 */
#include "sync/analysis_upload.h"

#include "cloud/upload_package.h"
#include "platform/unicode.h"
#include "shell/paths.h"
#include "sync/data_journal.h"
#include "sync/journal_settle.h"
#include "sync/upload_batch.h"

#include <cstring>

namespace korvi {

namespace {

// A ring that keeps coming back with files, or a service that confirms
// some of each upload, ends at the latest here.
constexpr int kMostUploads = 100;

// Why the upload stopped at the data folder's lock, said once.
void SayLockFailure(const AnalysisUploadResult& result, const std::string& dataFolder,
                    SyncObserver& observer) {
    if (result.folderBusy) {
        observer.OnStatus({SyncStage::OtherSyncTooLong});
        observer.OnLog(SyncStatusText({SyncStage::OtherSyncTooLong}));
    } else if (!result.lockProblem.empty()) {
        SyncStatus status{SyncStage::FolderNotLockable};
        status.folder = dataFolder;
        status.detail = result.lockProblem;
        observer.OnStatus(status);
        observer.OnLog(SyncStatusText(status));
    }
}

// Returns true only with the lock held. A false stands for a time-out, a failure or a cancelled
// wait; the first two are noted in the result and told to the observer, while a cancelled wait
// sets neither field, so SayLockFailure stays silent.
bool Lock(FileLock& lock, const AnalysisUploadRequest& request, const std::string& dataFolder,
          const std::atomic<bool>& cancel, SyncObserver& observer, AnalysisUploadResult& result) {
    const FileLock::Result locked = LockDataFolder(
        lock, dataFolder, [&observer] { observer.OnStatus({SyncStage::WaitingForOtherSync}); },
        &cancel, request.lockWaitMs);
    if (locked == FileLock::Result::Locked) return true;
    if (locked == FileLock::Result::TimedOut) result.folderBusy = true;
    if (locked == FileLock::Result::Failed) result.lockProblem = std::strerror(lock.Error());
    SayLockFailure(result, dataFolder, observer);
    return false;
}

} // namespace

// The cancel flag is read before the folder is touched and again before each batch, while the
// abort event is only handed on to the batches. Every return sets the outcome first.
AnalysisUploadResult UploadForAnalysis(const AnalysisUploadRequest& request,
                                       const std::atomic<bool>& cancel, Event* abort,
                                       SyncObserver& observer) {
    AnalysisUploadResult result;
    if (cancel) {
        result.outcome = UploadOutcome::Cancelled;
        return result;
    }
    const std::string dataFolder = request.dataFolder.empty() ? DataPath() : request.dataFolder;
    const std::string journalPath = dataFolder + kJournalFileName;
    const bool keep = ReadKeepArchive(dataFolder);
    DataJournal journal;
    NotSent notSent;
    std::string problem; // the first confirmed file that stayed
    {
        // Lives only in this block, so this function doesn't hold it while the batches are sent.
        FileLock lock;
        if (!Lock(lock, request, dataFolder, cancel, observer, result)) {
            // Lock's false doesn't tell a cancelled wait from a failed one, so the flag is read
            // again. If it was set just after a time-out, the outcome is Cancelled although
            // folderBusy is set.
            result.outcome = cancel ? UploadOutcome::Cancelled : UploadOutcome::Failed;
            return result;
        }
        if (!journal.Open(dataFolder)) {
            // Without a journal nothing is sent; with no data file either,
            // there is simply nothing to send.
            CollectedFiles files;
            CollectDataFiles(dataFolder, files);
            if (files.empty()) {
                if (request.sayNoData) {
                    observer.OnStatus({SyncStage::NoDataToAnalyse});
                    observer.OnLog(SyncStatusText({SyncStage::NoDataToAnalyse}));
                }
                result.outcome = UploadOutcome::NoData;
                return result;
            }
            SyncStatus status{SyncStage::DataNotSent};
            status.detail = journal.Error();
            observer.OnStatus(status);
            observer.OnLog(SyncStatusText(status));
            result.outcome = UploadOutcome::NotSent;
            result.notSentProblem = journal.Error();
            result.notSentPath = journalPath;
            return result;
        }
        if (!journal.MovedAside().empty())
            observer.OnLog(
                Utf8ToWide("the journal was no database: moved aside to " + journal.MovedAside()));
        // What an earlier run left: uploads cut off, files it stored but
        // did not record, files confirmed but not put away.
        const SettleOutcome settled = SettleJournal(journal, dataFolder, keep, observer);
        problem = settled.putAwayProblem;
        result.cutOff = settled.cutOff;
        for (const ZipProblems::LeftOut& file : settled.unreadable) {
            observer.OnLog(Utf8ToWide("not sent (" + file.why + ")"));
            notSent.Note(file.why, file.path);
            notSent.leftOut.insert(file.path);
        }
    }

    BatchContext context{request, dataFolder, journal, cancel, abort, observer, notSent,
                         {},      false,      {},      0,      false, 0,        {}};
    bool sentAny = false;
    // Passes that end in continue count too. Reaching the limit is no error: the outcome is then
    // judged from what the passes so far have gathered.
    for (int upload = 0; upload < kMostUploads; ++upload) {
        if (cancel) {
            result.outcome = UploadOutcome::Cancelled;
            return result;
        }
        const BatchOutcome sent = SendNextBatch(context);
        // Copied before any outcome is looked at, so the early returns below also carry the right
        // number.
        result.filesSent = context.filesSent;
        if (sent == BatchOutcome::NothingWaiting) break;
        if (sent == BatchOutcome::Cancelled) {
            result.outcome = UploadOutcome::Cancelled;
            return result;
        }
        // The files that could be read go on; another program's upload
        // that took one first leaves the others.
        if (sent == BatchOutcome::AllLeftOut || sent == BatchOutcome::TakenMeanwhile) continue;
        if (sent == BatchOutcome::Busy) {
            // The lock trouble happened inside the batch, so it is copied from the context first;
            // SayLockFailure reads only the result.
            result.folderBusy = context.folderBusy;
            result.lockProblem = context.lockProblem;
            SayLockFailure(result, dataFolder, observer);
            result.outcome = UploadOutcome::Failed;
            return result;
        }
        if (sent == BatchOutcome::JournalFailed) {
            notSent.Note(context.journalProblem, journalPath);
            break;
        }
        if (sent == BatchOutcome::ArchiveFailed) break;
        sentAny = true;
        if (sent == BatchOutcome::Failed) {
            SyncStatus status{SyncStage::AnalysisFailed};
            if (context.serviceFailure.Failed())
                status.detail = WideToUtf8(NetFailureText(context.serviceFailure));
            observer.OnStatus(status);
            observer.OnLog(SyncStatusText(status));
            result.outcome = UploadOutcome::Failed;
            return result;
        }
        {
            // If the lock can't be had now, the run ends as Failed or Cancelled although the
            // service has answered; files confirmed but still in place are left for SettleJournal
            // in a later run.
            FileLock lock;
            if (!Lock(lock, request, dataFolder, cancel, observer, result)) {
                result.outcome = cancel ? UploadOutcome::Cancelled : UploadOutcome::Failed;
                return result;
            }
            const std::string why = PutAwayConfirmed(journal, dataFolder, keep, observer);
            // Keeps the first problem, which may already come from settling the journal; later
            // ones don't replace it.
            if (problem.empty()) problem = why;
        }
        // The service took none of them: they are not sent again and again.
        if (sent == BatchOutcome::NothingConfirmed) break;
    }
    const bool analysing = context.analysing;
    // All three must hold. With one unreadable file and nothing sent, notSent.problem is set, so
    // the run ends as NotSent and not as NoData.
    if (!analysing && problem.empty() && notSent.problem.empty()) {
        if (request.sayNoData) {
            observer.OnStatus({SyncStage::NoDataToAnalyse});
            observer.OnLog(SyncStatusText({SyncStage::NoDataToAnalyse}));
        }
        result.outcome = UploadOutcome::NoData;
        return result;
    }
    // Said before the troubles below, so that the observer's last status is the trouble and not
    // the success.
    if (sentAny) {
        observer.OnStatus({SyncStage::Analysed});
        observer.OnLog(SyncStatusText({SyncStage::Analysed}));
    }
    if (!notSent.problem.empty()) {
        // What stays unsent is said, whatever else went: never "success".
        // The files stay where they are for the next run.
        SyncStatus status{SyncStage::DataNotSent};
        status.detail = notSent.problem;
        observer.OnStatus(status);
        observer.OnLog(SyncStatusText(status));
        // NotSent wins when both troubles exist: the put-away problem is then only logged, and
        // result.putAwayProblem is not filled in.
        if (!problem.empty()) observer.OnLog(Utf8ToWide("also not put away: " + problem));
        result.outcome = UploadOutcome::NotSent;
        result.notSentProblem = notSent.problem;
        result.notSentPath = notSent.path;
        return result;
    }
    if (!problem.empty()) {
        // Taken by the service, but not put away here: never "success".
        SyncStatus notPutAway{SyncStage::NotPutAway};
        notPutAway.detail = problem;
        observer.OnStatus(notPutAway);
        observer.OnLog(SyncStatusText(notPutAway));
        result.outcome = UploadOutcome::PutAwayFailed;
        result.putAwayProblem = problem;
        return result;
    }
    result.outcome = UploadOutcome::Analysed;
    return result;
}

// For callers that need only the outcome. The reasons held in the full result are dropped, but the
// observer has still been told them.
UploadOutcome RunAnalysisUpload(const AnalysisUploadRequest& request,
                                const std::atomic<bool>& cancel, Event* abort,
                                SyncObserver& observer) {
    return UploadForAnalysis(request, cancel, abort, observer).outcome;
}

} // namespace korvi
