// How core code reports to a window without knowing the UI toolkit: windows
// implement MessageTarget, background work posts (or sends) numbered messages.
#pragma once

#include <cstdint>
#include <memory>

namespace korvi {

// Heap data that travels with a posted message. The message owns it until the
// receiver takes it, so a message that is never delivered leaks nothing.
struct MessagePayload {
    virtual ~MessagePayload() = default;
};

template <class T> struct PayloadOf : MessagePayload {
    explicit PayloadOf(T v) : value(std::move(v)) {}
    T value;
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Queues the message for the target's own thread and returns at once;
    // false when it could not be queued (the payload is then freed).
    virtual bool Post(unsigned id, std::intptr_t wParam, std::intptr_t lParam,
                      std::unique_ptr<MessagePayload> payload = nullptr) = 0;
    // Delivers the message on the target's thread and waits for its result.
    virtual std::intptr_t Send(unsigned id, std::intptr_t wParam, std::intptr_t lParam) = 0;
};

} // namespace korvi
