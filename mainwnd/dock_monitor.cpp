#include "mainwnd/dock_monitor.h"

#include "mainwnd/window_text.h"

#include "dock/dock_discovery.h"
#include "platform/device_node_probe.h"
#include "platform/process_scan.h"
#include "shell/log_file.h"
#include "shell/text.h"
#include "shell/user_texts.h"

#include <QSocketNotifier>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace korvi {

namespace {

constexpr int kPollMs = 1000;

struct DockAnswer {
    RingAnswer ring;
    bool heldHere = false;  // this program holds the port (its sync, on the worker)
    bool heldByCli = false; // korvi-cli holds it: the user's own watch or command
};

// Asks the ring. A busy port whose holder cannot be seen may have been let go
// just then, between two steps of this program's own sync: asked once more.
DockAnswer AskDock(const std::string& port) {
    DockAnswer answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        answer.ring = AskRing(port);
        if (answer.ring.access != PortAccess::Busy) break;
        const std::vector<int> holders = LockHolderPids(port);
        answer.heldHere = std::find(holders.begin(), holders.end(), ::getpid()) != holders.end();
        answer.heldByCli = std::any_of(holders.begin(), holders.end(),
                                       [](int pid) { return ProcessCommand(pid) == "korvi-cli"; });
        if (!holders.empty()) break;
    }
    return answer;
}

} // namespace

DockMonitor::DockMonitor(QObject* parent)
    : QObject(parent), lastPort_(kDefaultDockPort), inbox_(this) {
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, &DockMonitor::Poll);
}

DockMonitor::~DockMonitor() {
    Stop();
}

void DockMonitor::Start() {
    stopping_ = false;
    ring_.Start();
    const std::string port = Discover();
    if (!port.empty()) present_ = true;
    Update(port);
    // Hot-plug events come through the event loop.
    if (!usbNotifier_ && usb_.Open()) {
        usbNotifier_ = new QSocketNotifier(usb_.Fd(), QSocketNotifier::Read, this);
        connect(usbNotifier_, &QSocketNotifier::activated, this,
                [this] { OnUsbEvent(usb_.Read()); });
    }
    timer_.start();
}

void DockMonitor::Stop() {
    stopping_ = true;
    timer_.stop();
    if (usbNotifier_) usbNotifier_->setEnabled(false);
    ring_.Stop();
}

std::string DockMonitor::Discover() const {
    return DockPortFor(configured_);
}

void DockMonitor::OnUsbEvent(UsbEvent event) {
    if (event == UsbEvent::None) return;
    const std::string port = Discover();
    if (event == UsbEvent::Arrival) {
        if (!port.empty()) present_ = true;
        DebugTrace("usb device added");
    } else {
        if (port.empty()) present_ = false;
        DebugTrace("usb device removed");
    }
    Update(port);
}

void DockMonitor::Poll() {
    if (!present_) {
        // A configured path can appear without any udev event (a link, a
        // pseudo-terminal, a system without udevd): it is looked at with a
        // stat, and the ring is asked only once it is there.
        if (configured_.empty()) return;
        const std::string port = Discover();
        if (port.empty()) return;
        present_ = true;
        DebugTrace("configured dock appeared");
        Update(port);
        return;
    }
    if (!mayPoll || mayPoll()) Update(Discover());
}

void DockMonitor::SetStatus(const QString& text) {
    if (text == status_) return;
    status_ = text;
    emit statusChanged(text);
}

void DockMonitor::LogChange(const std::string& port) {
    if (logged_ && *logged_ == port) return;
    logged_ = port;
    if (port.empty())
        LogFile::GetInstance().LogA("%s", "disconnect com");
    else
        LogFile::GetInstance().LogA("connect (%s)com success", port.c_str());
}

void DockMonitor::Update(const std::string& port) {
    if (port != current_) told_ = PortAccess::Ok; // another dock, or none: told afresh
    current_ = port;
    LogChange(port);
    if (port.empty()) {
        SetStatus(Wide(Text(TextId::ConnectDock)));
        info_ = DeviceInfo{};
        access_ = PortAccess::Ok;
        emit deviceInfoChanged();
        return;
    }
    lastPort_ = port;
    if (queryPending_) return;         // the answer in flight will do
    if (mayPoll && !mayPoll()) return; // asked by the next poll once the dialog has gone
    queryPending_ = true;
    ring_.AddFunction([inbox = inbox_, this, port] {
        const DockAnswer answer = AskDock(port);
        inbox.Post([this, port, answer] {
            queryPending_ = false;
            if (current_ != port) return; // the dock went while the ring was asked
            if (answer.heldHere) return;  // the sync has the ring: nothing new to show
            const RingAnswer& ring = answer.ring;
            access_ = ring.access;
            if (answer.heldByCli) {
                // The user's own korvi-cli (watch, as a service) syncs the
                // ring: said on the status line, nothing to fix.
                info_ = DeviceInfo{};
                SetStatus(Wide(Text(TextId::DockHeldByKorviCli)));
                emit deviceInfoChanged();
                return;
            }
            if (NeedsUserAction(ring.access)) {
                info_ = DeviceInfo{};
                SetStatus(Wide(Text(ring.access == PortAccess::Denied ? TextId::DockPortDenied
                                                                      : TextId::DockPortBusy)));
                emit deviceInfoChanged();
                if (told_ != ring.access) {
                    told_ = ring.access;
                    LogFile::GetInstance().LogA("cannot open %s: %s", port.c_str(),
                                                ring.access == PortAccess::Denied
                                                    ? "permission denied"
                                                    : "held by another program");
                    emit portAccessProblem(ring.access, QString::fromStdString(port));
                }
                return;
            }
            told_ = PortAccess::Ok; // allowed again: a new problem is told again
            info_ = ring.info;
            // A ring left in its boot loader (an update cut short) is shown
            // as such, to be flashed again.
            const std::wstring shown = ring.bootLoader     ? Text(TextId::FirmwareBootLoader)
                                       : ring.name.empty() ? Text(TextId::NoDeviceName)
                                                           : Utf8ToWide(ring.name);
            SetStatus(Wide(FormatText(TextId::DockConnected, {shown})));
            emit deviceInfoChanged();
        });
    });
}

void DockMonitor::RunOnDock(DockWork work) {
    ring_.AddFunction([inbox = inbox_, port = lastPort_, work = std::move(work)] {
        std::function<void()> then = work(port);
        if (then) inbox.Post(std::move(then));
    });
}

} // namespace korvi
