// SIGTERM, SIGINT and SIGHUP (the desktop session ending, a terminal closing)
// become a call on the event loop, so the program ends the orderly way: the
// window closes as if the user had closed it.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace korvi {

class TerminationSignals : public QObject {
public:
    // One at a time in a process.
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace korvi
