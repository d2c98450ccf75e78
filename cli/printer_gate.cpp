/*
 * Forwards each observer call to the printer through Use, which holds one timed lock across both
 * the closed check and the print, so reports from several threads cannot interleave and Close
 * cannot slip in between.
 */
#include "cli/printer_gate.h"

#include <chrono>

namespace korvi {

void PrinterGate::OnStatus(const SyncStatus& status) {
    Use([&status](CliPrinter& printer) { printer.OnStatus(status); });
}

void PrinterGate::OnLog(const std::wstring& line) {
    Use([&line](CliPrinter& printer) { printer.OnLog(line); });
}

void PrinterGate::OnProgress(int64_t done, int64_t total) {
    Use([done, total](CliPrinter& printer) { printer.OnProgress(done, total); });
}

void PrinterGate::OnUploadProgress(int64_t sent, int64_t total) {
    Use([sent, total](CliPrinter& printer) { printer.OnUploadProgress(sent, total); });
}

void PrinterGate::OnTokenInvalid() {
    Use([](CliPrinter& printer) { printer.OnTokenInvalid(); });
}

void PrinterGate::OnServiceFailed(const NetOutcome& why) {
    Use([&why](CliPrinter& printer) { printer.OnServiceFailed(why); });
}

void PrinterGate::OnFinished(const SyncResult& result) {
    Use([&result](CliPrinter& printer) { printer.OnFinished(result); });
}

// The lock is not recursive, so print must not call Use or Close on this gate.
void PrinterGate::Use(const std::function<void(CliPrinter&)>& print) {
    std::lock_guard<std::timed_mutex> guard(lock_);
    if (!closed_) print(printer_);
}

bool PrinterGate::Close(long waitMs) {
    // On a timeout closed_ stays false, so later reports still reach the printer.
    if (!lock_.try_lock_for(std::chrono::milliseconds(waitMs))) return false;
    closed_ = true;
    lock_.unlock();
    return true;
}

} // namespace korvi
