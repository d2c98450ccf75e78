#include "mainwnd/dock_monitor.h"

#include "mainwnd/window_text.h"

#include "dock/dock_discovery.h"
#include "dock/dock_holders.h"
#include "platform/device_node_probe.h"
#include "platform/process_scan.h"
#include "platform/unicode.h"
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
    bool heldHere = false;    // this program holds the port (its sync, on the worker)
    bool heldByKorvi = false; // korvi-cli (the user's own watch or command) or another korvi
    // Another program holds the port, or has it open while the ring's
    // replies do not come: who.
    std::wstring others;
};

// Asks the ring, never waiting for a port another program's job holds: the
// poll skips it then, and says who has it.
DockAnswer AskDock(const std::string& port) {
    DockAnswer answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        answer.ring = AskRing(port);
        if (answer.ring.access != PortAccess::Busy) break;
        const std::vector<int> locks = LockHolderPids(port);
        answer.heldHere = std::find(locks.begin(), locks.end(), ::getpid()) != locks.end();
        answer.heldByKorvi = AllKorvi(answer.ring.holders);
        // A busy port whose holder cannot be seen may have been let go just
        // then, between two jobs: asked once more.
        if (answer.heldHere || !answer.ring.holders.empty()) break;
    }
    if (answer.ring.access == PortAccess::Busy && !answer.heldHere && !answer.heldByKorvi)
        answer.others = HoldersText(answer.ring.holders);
    else if (answer.ring.access == PortAccess::Ok && !answer.ring.openers.empty())
        answer.others = HoldersText(answer.ring.openers);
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
            if (answer.heldByKorvi) {
                // The user's own korvi-cli (watch, as a service) syncs the
                // ring: said on the status line, nothing to fix.
                info_ = DeviceInfo{};
                SetStatus(Wide(Text(TextId::DockHeldByKorviCli)));
                emit deviceInfoChanged();
                return;
            }
            if (NeedsUserAction(ring.access) || !answer.others.empty()) {
                // Another program on the line takes the ring's replies as
                // surely as one that holds the port keeps it out.
                const PortAccess access =
                    ring.access == PortAccess::Denied ? PortAccess::Denied : PortAccess::Busy;
                access_ = access;
                info_ = DeviceInfo{};
                SetStatus(Wide(access == PortAccess::Denied ? Text(TextId::DockPortDenied)
                               : answer.others.empty()
                                   ? Text(TextId::DockPortBusy)
                                   : FormatText(TextId::DockHeldByProgram, {answer.others})));
                emit deviceInfoChanged();
                if (told_ != access) {
                    told_ = access;
                    LogFile::GetInstance().LogA(
                        "cannot use %s: %s", port.c_str(),
                        access == PortAccess::Denied
                            ? "permission denied"
                            : ("held by another program " + WideToUtf8(answer.others)).c_str());
                    emit portAccessProblem(access, QString::fromStdString(port),
                                           QString::fromStdWString(answer.others));
                }
                return;
            }
            told_ = PortAccess::Ok; // allowed again: a new problem is told again
            info_ = ring.info;
            // A ring left in its boot loader (an update cut short) is shown
            // as such, with the way out one click away.
            if (ring.bootLoader) {
                SetStatus(Wide(Text(TextId::DockRingInBootLoader)));
                emit deviceInfoChanged();
                return;
            }
            const std::wstring shown =
                ring.name.empty() ? Text(TextId::NoDeviceName) : Utf8ToWide(ring.name);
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
