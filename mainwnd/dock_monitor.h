// The dock status line: follows the dock as it is plugged in and removed
// (udev events), and while it is there asks the ring for its name and
// version once a second; a port this user may not open, or that another
// program holds, is said instead. The ring is only ever spoken to on a
// thread of the monitor's own, so the window never waits for the serial line.
#pragma once

#include "dock/ring_link.h"
#include "platform/udev_monitor.h"
#include "shell/task_queue.h"
#include "ui/ui_inbox.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

class QSocketNotifier;

namespace korvi {

class DockMonitor : public QObject {
    Q_OBJECT
public:
    explicit DockMonitor(QObject* parent = nullptr);
    ~DockMonitor() override;

    // The "Dock" setting: a port used instead of discovery, while it exists.
    void SetConfiguredPort(std::string path) { configured_ = std::move(path); }
    // Looks for the dock, then follows hot-plug events and polls once a
    // second while a dock is there; while none is, a configured port is
    // looked for once a second (no udev event may tell of it).
    void Start();
    // Stops polling and waits for a running ring command to end.
    void Stop();
    // Set by Stop until the next Start: work on the monitor's thread that
    // may wait long (a label waiting for the data folder) gives up on it.
    const std::atomic<bool>* Stopping() const { return &stopping_; }

    bool DockPresent() const { return present_; }
    // The dock's port; while no dock is found, the last one known (the ring
    // commands still try it).
    const std::string& Port() const { return lastPort_; }
    // The port of the dock found at the last look; empty while there is none.
    const std::string& CurrentPort() const { return current_; }
    const DeviceInfo& Info() const { return info_; }
    // Why the dock's port would not open at the last query; Ok once it did.
    PortAccess Access() const { return access_; }
    QString StatusText() const { return status_; }
    // Polls, and asks a dock just plugged in, only while this says yes (not
    // while a modal dialog or a sync owns the ring).
    std::function<bool()> mayPoll;

    // Work with the dock's port (a ring command, a label), run on the
    // monitor's thread after any query in flight; what it returns then runs
    // on this thread.
    using DockWork = std::function<std::function<void()>(const std::string& port)>;
    void RunOnDock(DockWork work);
    // The thread of every exchange with the ring, for a dialog whose steps
    // must not cross the monitor's queries.
    TaskQueue& RingQueue() { return ring_; }

    // What the udev events and the timer call (tests call them too).
    void OnUsbEvent(UsbEvent event);
    void Poll();

signals:
    void statusChanged(const QString& text);
    // A query of the ring has ended and Info() holds its answer.
    void deviceInfoChanged();
    // The dock is there, but this user may not open its port (Denied) or
    // another program holds it (Busy): once per dock appearance and change
    // of reason, never per poll; the status line says it meanwhile.
    // holders: who has the port, when it can be seen.
    void portAccessProblem(korvi::PortAccess access, const QString& port, const QString& holders);

private:
    std::string Discover() const;
    void Update(const std::string& port);
    void SetStatus(const QString& text);
    // The log tells when the dock comes, changes port or goes, not every poll.
    void LogChange(const std::string& port);

    std::string configured_;
    std::string lastPort_;
    bool present_ = false;
    DeviceInfo info_;
    PortAccess access_ = PortAccess::Ok;
    PortAccess told_ = PortAccess::Ok; // the access problem last told, for this dock
    QString status_;
    std::string current_;               // the port of the last update; empty: no dock
    std::optional<std::string> logged_; // the port the log last told of; empty: none
    bool queryPending_ = false;
    std::atomic<bool> stopping_{false};

    UsbMonitor usb_;
    QSocketNotifier* usbNotifier_ = nullptr;
    QTimer timer_;
    TaskQueue ring_; // every exchange with the ring, one at a time
    UiInbox inbox_;
};

} // namespace korvi
