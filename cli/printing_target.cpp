/*
 * Receives window messages and prints them at once on the thread that posts them, with no queue
 * between. Texts go to stdout and are flushed; the sign-in notice and the progress go to stderr.
 */
#include "cli/printing_target.h"

#include "shell/messages.h"
#include "shell/text.h"

#include <cstdio>
#include <unistd.h>

namespace korvi {

void PrintingTarget::Print(const char* prefix, const std::wstring& text) {
    std::printf("%s%s\n", statusOnly_ ? "" : prefix, WideToUtf8(text).c_str());
    std::fflush(stdout);
}

bool PrintingTarget::Post(unsigned id, std::intptr_t wParam, std::intptr_t lParam,
                          std::unique_ptr<MessagePayload> payload) {
    // Null when there is no payload or it holds another type; the string cases then print nothing.
    // The text lives until Post returns.
    auto* text = dynamic_cast<PayloadOf<std::wstring>*>(payload.get());
    switch (id) {
    case WM_SYNC_STATUS_TEXT:
        Print("status: ", reinterpret_cast<const wchar_t*>(wParam));
        break;
    case WM_SYNC_STATUS_STRING:
        if (text)
            Print("status: ", text->value);
        break;
    case WM_LOG_TEXT:
        if (!statusOnly_) Print("log: ", reinterpret_cast<const wchar_t*>(wParam));
        break;
    case WM_LOG_STRING:
        if (!statusOnly_ && text) Print("log: ", text->value);
        break;
    case WM_TOKEN_INVALID:
        std::fputs("korvi-cli: the service refused the sign-in; sign in again in korvi\n", stderr);
        break;
    case WM_SYNC_PROGRESS:
        if (isatty(STDERR_FILENO) && lParam > 0) {
            // wParam is the amount done and lParam the total: 50 of 200 gives 25. The 100LL makes
            // the product 64 bits wide, and the check above keeps zero out of the division.
            int percent = static_cast<int>(static_cast<uint32_t>(wParam) * 100LL / lParam);
            // An unchanged percent is not drawn again. The \r redraws the same line, and the line
            // break comes only at 100.
            if (percent != lastPercent_)
                std::fprintf(stderr, "\rdownload %3d%%%s", percent, percent >= 100 ? "\n" : "");
            lastPercent_ = percent;
        }
        break;
    default:
        break;
    }
    // Ids that print nothing are reported as delivered too.
    return true;
}

} // namespace korvi
