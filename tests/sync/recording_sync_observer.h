// A SyncObserver that keeps every report, in order, for tests of the sync.
// Reports come from the worker thread; the test reads them on its own.
#pragma once

#include "shell/text.h"
#include "sync/sync_report.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RecordingSyncObserver : public korvi::SyncObserver {
public:
    void OnStatus(const korvi::SyncStatus& status) override {
        Add("status: " + korvi::WideToUtf8(korvi::SyncStatusText(status)));
    }
    void OnLog(const std::wstring& line) override { Add("log: " + korvi::WideToUtf8(line)); }
    void OnProgress(int64_t done, int64_t total) override {
        std::lock_guard<std::mutex> guard(lock_);
        lastProgress_ = {done, total};
    }
    void OnTokenInvalid() override { Add("token invalid"); }
    void OnFinished(const korvi::SyncResult& result) override {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = result;
        reports_.push_back("finished");
        changed_.notify_all();
    }

    std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> guard(lock_);
        return reports_;
    }
    // The reports that start with prefix ("status: ", "log: "), without it.
    std::vector<std::string> Only(const std::string& prefix) {
        std::vector<std::string> lines;
        for (const std::string& r : Reports())
            if (r.rfind(prefix, 0) == 0) lines.push_back(r.substr(prefix.size()));
        return lines;
    }
    std::pair<int64_t, int64_t> LastProgress() {
        std::lock_guard<std::mutex> guard(lock_);
        return lastProgress_;
    }
    // Waits (at most 60 s) for the end of the sync.
    std::optional<korvi::SyncResult> WaitFinished() {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return finished_.has_value(); });
        return finished_;
    }
    // Waits (at most 30 s) for a report.
    bool WaitFor(const std::string& report) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(reports_.begin(), reports_.end(), report) != reports_.end();
        });
    }

private:
    void Add(std::string report) {
        std::lock_guard<std::mutex> guard(lock_);
        reports_.push_back(std::move(report));
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> reports_;
    std::pair<int64_t, int64_t> lastProgress_{};
    std::optional<korvi::SyncResult> finished_;
};
