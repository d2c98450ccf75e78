#include "cli/sync_printer.h"

#include "shell/text.h"

#include <cstdio>
#include <unistd.h>

namespace korvi {

void SyncPrinter::Print(const char* prefix, const std::wstring& text) {
    std::printf("%s%s\n", statusOnly_ ? "" : prefix, WideToUtf8(text).c_str());
    std::fflush(stdout);
}

void SyncPrinter::OnStatus(const SyncStatus& status) {
    Print("status: ", SyncStatusText(status));
}

void SyncPrinter::OnLog(const std::wstring& line) {
    if (!statusOnly_) Print("log: ", line);
}

void SyncPrinter::OnProgress(int64_t done, int64_t total) {
    if (!isatty(STDERR_FILENO) || total <= 0) return;
    int percent = static_cast<int>(done * 100 / total);
    if (percent != lastPercent_)
        std::fprintf(stderr, "\rdownload %3d%%%s", percent, percent >= 100 ? "\n" : "");
    lastPercent_ = percent;
}

void SyncPrinter::OnTokenInvalid() {
    std::fputs("korvi-cli: the service refused the sign-in; sign in again in korvi\n", stderr);
}

} // namespace korvi
