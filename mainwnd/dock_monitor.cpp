// The dock status line: follows the dock as it is plugged in and removed,
// and asks the ring for its name and version once a second while it is there.
#include "dock/port_numbers.h"
#include "mainwnd/frame_wnd.h"
#include "shell/log_file.h"
#include "shell/text.h"

#include <QApplication>
#include <QLabel>

namespace korvi {

std::string CFrameWnd::DiscoverDock() const {
    return settings.dockPath.empty() ? FindDockPort() : settings.dockPath;
}

void CFrameWnd::UpdateDockStatus(const std::string& port) {
    auto* label = form_.Find<QLabel>("lbl_Main_Status");
    if (port.empty()) {
        if (label) label->setText(QStringLiteral("请连接充电座"));
        deviceInfo = DeviceInfo{};
        CSTLogFile::GetInstance().LogA("%s", "disconnect com");
        return;
    }
    SetPortNumbers(port);
    if (label) {
        // A link of its own: the window's link may be busy with a sync.
        RingLink query;
        DeviceInfo info;
        std::string name = query.GetDeviceInfo(info);
        if (name.empty()) name = "未检测到设备";
        deviceInfo = info;
        label->setText(
            QString::fromStdWString(Utf8ToWide(FormatString("已连接充电座 (%s)", name.c_str()))));
    }
    CSTLogFile::GetInstance().LogA("connect (%s)com success", port.c_str());
}

void CFrameWnd::OnUsbEvent(UsbEvent event) {
    if (event == UsbEvent::None) return;
    const std::string port = DiscoverDock();
    if (event == UsbEvent::Arrival) {
        if (!port.empty()) dockPresent = true;
        DebugTrace("DBT_DEVICEARRIVAL");
    } else {
        if (port.empty()) dockPresent = false;
        DebugTrace("DBT_DEVICEREMOVECOMPLETE");
    }
    UpdateDockStatus(port);
}

void CFrameWnd::CheckDock() {
    // Not while a modal dialog (the firmware dialog) owns the ring.
    if (dockPresent && isEnabled() && !QApplication::activeModalWidget())
        UpdateDockStatus(DiscoverDock());
}

} // namespace korvi
