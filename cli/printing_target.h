// Prints what background work reports to a window: status and log texts,
// one a line, as they come.
#pragma once

#include "shell/message_target.h"

#include <string>

namespace korvi {

class PrintingTarget : public MessageTarget {
public:
    // statusOnly: print the status texts alone, without a prefix.
    explicit PrintingTarget(bool statusOnly) : statusOnly_(statusOnly) {}
    bool Post(unsigned id, std::intptr_t wParam, std::intptr_t lParam,
              std::unique_ptr<MessagePayload> payload = nullptr) override;
    std::intptr_t Send(unsigned, std::intptr_t, std::intptr_t) override { return 0; }

private:
    void Print(const char* prefix, const std::wstring& text);
    bool statusOnly_;
    int lastPercent_ = -1;
};

} // namespace korvi
