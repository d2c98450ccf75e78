// Work handed to a window's thread from any thread. Core code reports on the
// worker thread through typed observers; the window's side of such an
// observer posts each report here, and it runs on the window's thread while
// the window lives. Once the window is gone, reports are dropped: nothing
// ever reaches a destroyed window.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace korvi {

class UiInbox {
public:
    // An inbox whose work runs on owner's thread for as long as owner lives.
    explicit UiInbox(QObject* owner);
    UiInbox(const UiInbox&) = default;
    UiInbox& operator=(const UiInbox&) = default;

    // Queues work for the owner's thread; false (work dropped) when the
    // owner is gone. Safe from any thread; work runs in the order posted.
    bool Post(std::function<void()> work) const;
    bool IsOpen() const;

private:
    struct State {
        std::mutex lock;
        QObject* mailbox = nullptr; // cleared by the mailbox as it dies
    };
    class Mailbox;
    std::shared_ptr<State> state_;
};

} // namespace korvi
