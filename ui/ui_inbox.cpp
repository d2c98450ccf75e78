#include "ui/ui_inbox.h"

#include <QCoreApplication>
#include <QEvent>

namespace korvi {

namespace {

class WorkEvent : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(Type()), work(std::move(work)) {}
    static QEvent::Type Type() {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    std::function<void()> work;
};

} // namespace

// A child of the owner that runs the posted work. Its destructor closes the
// inbox under the lock, so a post either reaches a living mailbox (and Qt
// drops the event if the mailbox dies first) or sees the inbox closed.
class UiInbox::Mailbox : public QObject {
public:
    Mailbox(QObject* owner, std::shared_ptr<State> state)
        : QObject(owner), state_(std::move(state)) {}
    ~Mailbox() override {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->mailbox = nullptr;
    }
    bool event(QEvent* event) override {
        if (event->type() != WorkEvent::Type()) return QObject::event(event);
        if (auto& work = static_cast<WorkEvent*>(event)->work) work();
        return true;
    }

private:
    std::shared_ptr<State> state_;
};

UiInbox::UiInbox(QObject* owner) : state_(std::make_shared<State>()) {
    state_->mailbox = new Mailbox(owner, state_);
}

bool UiInbox::Post(std::function<void()> work) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->mailbox) return false;
    QCoreApplication::postEvent(state_->mailbox, new WorkEvent(std::move(work)));
    return true;
}

bool UiInbox::IsOpen() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->mailbox != nullptr;
}

} // namespace korvi
