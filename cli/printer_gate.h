// The way from a worker thread to korvi-cli's printer, which the main thread
// can close: afterwards nothing the worker reports reaches the printer, so
// the main thread's last line stays the last even when the worker is still
// running (watch ends without waiting for a ring that does not answer).
#pragma once

#include "cli/sync_printer.h"

#include <functional>
#include <mutex>

namespace korvi {

class PrinterGate : public SyncObserver {
public:
    explicit PrinterGate(CliPrinter& printer) : printer_(printer) {}

    void OnStatus(const SyncStatus& status) override;
    void OnLog(const std::wstring& line) override;
    void OnProgress(int64_t done, int64_t total) override;
    void OnUploadProgress(int64_t sent, int64_t total) override;
    void OnTokenInvalid() override;
    void OnServiceFailed(const NetOutcome& why) override;
    void OnFinished(const SyncResult& result) override;

    // Runs print with the printer while the gate is open; the gate stays
    // open until it returns, so print must not wait long.
    void Use(const std::function<void(CliPrinter&)>& print);

    // Closes the gate once nothing passes it, waiting at most waitMs; false
    // when something was still passing then (the gate stays open).
    bool Close(long waitMs);

private:
    CliPrinter& printer_;
    std::timed_mutex lock_;
    bool closed_ = false;
};

} // namespace korvi
