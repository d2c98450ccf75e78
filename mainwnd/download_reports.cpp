/*
 * Each report a task makes is captured in a closure, posted through the inbox, and given to the
 * matching function if one is set when the closure runs. The closure holds a shared pointer to
 * this object, which therefore outlives the task that reported.
 */
#include "mainwnd/download_reports.h"

namespace korvi {

std::shared_ptr<DownloadReports> DownloadReports::For(QObject* owner) {
    // The private constructor rules out make_shared. The object must be owned by a shared_ptr
    // before a report arrives, or shared_from_this throws.
    return std::shared_ptr<DownloadReports>(new DownloadReports(owner));
}

void DownloadReports::OnDownloaded(int taskId, int result) {
    inbox_.Post([self = shared_from_this(), taskId, result] {
        if (self->downloaded) self->downloaded(taskId, result);
    });
}

void DownloadReports::OnDownloadFailed(int taskId, const NetOutcome& why) {
    inbox_.Post([self = shared_from_this(), taskId, why] {
        if (self->failed) self->failed(taskId, why);
    });
}

void DownloadReports::OnParsed(int taskId, HomeReply reply) {
    inbox_.Post([self = shared_from_this(), taskId, reply = std::move(reply)] {
        if (self->parsed) self->parsed(taskId, reply);
    });
}

void DownloadReports::OnDownloadSize(int taskId, long long length) {
    inbox_.Post([self = shared_from_this(), taskId, length] {
        if (self->size) self->size(taskId, length);
    });
}

void DownloadReports::OnDownloadProgress(int taskId, long long received) {
    inbox_.Post([self = shared_from_this(), taskId, received] {
        if (self->progress) self->progress(taskId, received);
    });
}

} // namespace korvi
