// A MessageTarget that keeps every message, for tests of code that reports
// to windows. Static texts and payload strings are kept as text.
#pragma once

#include "shell/message_target.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct RecordedMessage {
    unsigned id = 0;
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::unique_ptr<korvi::MessagePayload> payload;
};

class RecordingTarget : public korvi::MessageTarget {
public:
    bool Post(unsigned id, std::intptr_t w, std::intptr_t l,
              std::unique_ptr<korvi::MessagePayload> payload = nullptr) override {
        std::lock_guard<std::mutex> guard(lock_);
        messages_.push_back({id, w, l, std::move(payload)});
        changed_.notify_all();
        return true;
    }
    std::intptr_t Send(unsigned id, std::intptr_t w, std::intptr_t l) override {
        Post(id, w, l);
        return 0;
    }

    // Waits until a message with this id has come (at most 30 s).
    bool WaitFor(unsigned id) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const auto& m : messages_)
                if (m.id == id) return true;
            return false;
        });
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_.size();
    }
    // Takes the messages received so far.
    std::vector<RecordedMessage> Take() {
        std::lock_guard<std::mutex> guard(lock_);
        return std::move(messages_);
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<RecordedMessage> messages_;
};

// The text a message carries: a static wide text or a wide-string payload.
inline std::wstring MessageText(const RecordedMessage& m) {
    if (auto* p = dynamic_cast<korvi::PayloadOf<std::wstring>*>(m.payload.get())) return p->value;
    return m.wParam ? reinterpret_cast<const wchar_t*>(m.wParam) : L"";
}
