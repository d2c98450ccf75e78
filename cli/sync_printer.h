// Prints what a sync reports: status and log lines, one a line, as they
// come; a progress figure on standard error when it is a terminal.
#pragma once

#include "sync/sync_report.h"

namespace korvi {

class SyncPrinter : public SyncObserver {
public:
    // statusOnly: print the status texts alone, without a prefix.
    explicit SyncPrinter(bool statusOnly) : statusOnly_(statusOnly) {}
    void OnStatus(const SyncStatus& status) override;
    void OnLog(const std::wstring& line) override;
    void OnProgress(int64_t done, int64_t total) override;
    void OnTokenInvalid() override;

private:
    void Print(const char* prefix, const std::wstring& text);
    bool statusOnly_;
    int lastPercent_ = -1;
};

} // namespace korvi
