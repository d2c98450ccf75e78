// A DownloadObserver that keeps every report, for tests of the HTTP tasks.
#pragma once

#include "cloud/http_tasks.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// One record serves all six callbacks: kind tells which of the later fields count, and the others
// keep their defaults. The observer fills it by position, so the order of the fields matters.
struct DownloadReport {
    enum Kind { Downloaded, Parsed, ReadFailed, Size, Progress, Failed } kind;
    int taskId = 0;
    long long value = 0; // the result, reason, size or count
    korvi::HomeReply reply;
    korvi::NetOutcome failure; // Failed: why
};

// The callbacks may come from the queue's thread while the test waits, so all access to the list
// goes through one mutex.
class RecordingDownloadObserver : public korvi::DownloadObserver {
public:
    void OnDownloaded(int taskId, int result) override {
        Add({DownloadReport::Downloaded, taskId, result, {}, {}});
    }
    void OnDownloadFailed(int taskId, const korvi::NetOutcome& why) override {
        Add({DownloadReport::Failed, taskId, 0, {}, why});
    }
    void OnParsed(int taskId, korvi::HomeReply reply) override {
        Add({DownloadReport::Parsed, taskId, 0, std::move(reply), {}});
    }
    void OnReadFailed(int taskId, int reason) override {
        Add({DownloadReport::ReadFailed, taskId, reason, {}, {}});
    }
    void OnDownloadSize(int taskId, long long length) override {
        Add({DownloadReport::Size, taskId, length, {}, {}});
    }
    void OnDownloadProgress(int taskId, long long received) override {
        Add({DownloadReport::Progress, taskId, received, {}, {}});
    }

    // Waits (at most 30 s) for a report of that kind, then takes all so far.
    std::vector<DownloadReport> TakeUntil(DownloadReport::Kind kind) {
        std::unique_lock<std::mutex> lock(lock_);
        // The list is checked before the first wait, so a report that came earlier isn't missed.
        // Running out of time gives no sign of its own; the caller must check what it gets.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const auto& r : reports_)
                if (r.kind == kind) return true;
            return false;
        });
        // Moved out under the lock, which leaves the list empty: a second call sees only later
        // reports.
        return std::move(reports_);
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock_);
        return reports_.size();
    }

private:
    void Add(DownloadReport report) {
        std::lock_guard<std::mutex> guard(lock_);
        reports_.push_back(std::move(report));
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<DownloadReport> reports_;
};
