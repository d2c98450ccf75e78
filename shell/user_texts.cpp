#include "shell/user_texts.h"

#include <array>
#include <cstddef>

namespace korvi {

namespace {

struct Entry {
    TextId id;
    const wchar_t* chinese;
};

// In TextId order; checked at compile time below.
constexpr Entry kTexts[] = {
    {TextId::DockOpenFailed, L"打开串口失败！"},
    {TextId::DockOk, L"成功！"},
    {TextId::DockFailed, L"失败！"},
    {TextId::DockBadLength, L"数据中长度不符！"},
    {TextId::DockBadCommand, L"数据中命令不符！"},
    {TextId::DockSendFailed, L"发送串口命令失败！"},
    {TextId::DockReadFailed, L"读取数据发生异常！"},
    {TextId::DockNoData, L"没有数据可同步！"},
    {TextId::DockFlashModeFailed, L"进入刷机模式失败！"},
    {TextId::DockWrongImage, L"该文件不适用该设备！"},
    {TextId::DockUnknownError, L"未知错误！"},
    {TextId::SyncingTime, L"正在同步时间 ..."},
    {TextId::TimeSynced, L"同步时间结束 ..."},
    {TextId::SyncingAlarms, L"正在同步闹钟 ..."},
    {TextId::AlarmsSynced, L"同步闹钟结束 ..."},
    {TextId::SyncingData, L"正在同步数据 ..."},
    {TextId::DataSynced, L"同步数据结束 ..."},
    {TextId::DataSyncFailed, L"同步数据出错:%1--(%2)"},
    {TextId::NoDataToAnalyse, L"没有数据可分析 ..."},
    {TextId::Analysing, L"数据分析中 ..."},
    {TextId::AnalysisSucceeded, L"数据分析成功 ..."},
    {TextId::AnalysisFailed, L"数据分析失败 ..."},
    {TextId::SyncButton, L"同步"},
    {TextId::CancelButton, L"取消"},
    {TextId::NotSignedIn, L"未登录，请先登录！"},
    {TextId::ConnectDock, L"请连接充电座"},
    {TextId::DockConnected, L"已连接充电座 (%1)"},
    {TextId::NoDeviceName, L"未检测到设备"},
    {TextId::DockPortDenied, L"无法打开充电座串口：没有权限"},
    {TextId::DockPortBusy, L"充电座串口被其他程序占用"},
    {TextId::DockPortDeniedHelp,
     L"无法打开充电座串口 %1：当前用户没有权限。\r\n\r\n"
     L"请安装 udev 规则 60-korvi-dock.rules（随 korvi 软件包安装，或复制到 "
     L"/etc/udev/rules.d/），运行 sudo udevadm control --reload-rules && sudo udevadm "
     L"trigger 后重新插拔充电座；或运行 sudo usermod -aG %2 $USER 后重新登录。"},
    {TextId::DockPortBusyHelp,
     L"充电座串口 %1 被其他程序占用。\r\n\r\n请关闭正在使用它的程序（串口终端、另一个 "
     L"korvi、ModemManager 等），korvi 会自动重新连接。"},
    {TextId::InitWarning, L"如果戒指长时间未使用，建议先进行初始化。\r\n\r\n"
                          L"正常使用没有问题，请不要随意初始化戒指。"},
    {TextId::InitFirmwareTooOld, L"\r\n\r\n*您的戒指固件版本太低，请先升级固件"},
    {TextId::InitRingNotDocked, L"\r\n\r\n*您的戒指未放入充电座"},
    {TextId::InitStarted, L"戒指已进入初始化模式：\r\n1)将戒指从底座摘下，戒指LED灯和红灯常亮\r\n"
                          L"2)等待戒指LED灯和红灯熄灭（此过程可能持续10-20分钟）\r\n"
                          L"3)戒指完成初始化，重新充电后使用"},
    {TextId::AccountWeixin, L"微信"},
    {TextId::AccountQq, L"QQ"},
    {TextId::AccountWeibo, L"微博"},
    {TextId::AccountMobile, L"手机"},
    {TextId::AccountUnknown, L"未知"},
    {TextId::CellStepsTitle, L"步数"},
    {TextId::CellStepsDescription, L"记录每天运动量"},
    {TextId::CellStepsUnit, L"步"},
    {TextId::CellWaterTitle, L"水份"},
    {TextId::CellWaterDescription, L"24小时水份趋势"},
    {TextId::CellHeartTitle, L"心率"},
    {TextId::CellHeartDescription, L"记下你心动瞬间"},
    {TextId::CellSleepTitle, L"睡眠"},
    {TextId::CellSleepDescription, L"记录你所有美梦"},
    {TextId::CellSleepUnit, L"小时"},
    {TextId::CellMoodTitle, L"情绪"},
    {TextId::CellMoodDescription, L"记下情绪波动"},
    {TextId::CellMoodValue, L"暂无"},
    {TextId::MessageCaption, L"提示"},
    {TextId::ContinueButton, L"继续"},
    {TextId::LoginFailed, L"登录失败，请重试！"},
    {TextId::SignInNotRemembered,
     L"系统密钥环不可用：本次登录在退出后不会保留，下次启动需要重新登录。"},
    {TextId::WebPagesUnavailable, L"无法显示网页：%1"},
    {TextId::LabelCounterOutOfRange, L"流水号已超过0-9999！"},
    {TextId::LabelPrinted, L"打印串号(%1)成功！"},
    {TextId::LabelPrintFailed, L"打印串号(%1)失败：%2"},
    {TextId::LabelRecordNotWritten, L"打印串号(%1)成功，但记录文件写入失败！"},
    {TextId::LabelSaveTitle, L"保存到"},
    {TextId::LabelFileFilter, L"文本文件"},
    {TextId::FirmwareTitle, L"升级固件"},
    {TextId::FirmwareCurrentVersion, L"当前版本:  "},
    {TextId::FirmwareLatestVersion, L"最新版本:  "},
    {TextId::FirmwareTargetVersion, L"目标版本:  "},
    {TextId::FirmwareChecking, L"检查最新版本..."},
    {TextId::FirmwareNoInfo, L"未获取最新版本信息,网络连接超时,请重试"},
    {TextId::FirmwareUpdateOffered, L"%1（请点击“升级”按钮，将戒指固件升级到最新版本。）"},
    {TextId::FirmwareUpToDate, L"%1（戒指固件已是最新版本，无需升级。）"},
    {TextId::FirmwareUnknown, L"未知"},
    {TextId::FirmwareRingNotDocked, L"您的戒指未放入充电座"},
    {TextId::FirmwareConfirmOlder, L"戒指固件将升级至最新版本：%1\r\n（低于戒指固件版本）"},
    {TextId::FirmwareConfirm, L"戒指固件将升级至最新版本：%1"},
    {TextId::FirmwareDownloading, L"正在下载..."},
    {TextId::FirmwareDownloadProgress, L"正在下载 (%1KB/%2KB)"},
    {TextId::FirmwareCheckingRom, L"正在校验rom信息 ..."},
    {TextId::FirmwareRomChecked, L"校验rom信息完成"},
    {TextId::FirmwareRomCheckFailed, L"校验rom信息失败"},
    {TextId::FirmwareWrongImageKind, L"固件类型不符,请选择正确的固件"},
    {TextId::FirmwareWrongRomVersion, L"校验rom版本错误"},
    {TextId::FirmwarePutRingInDock, L"请将设备放入充电座"},
    {TextId::FirmwareEnteringFlashMode, L"进入刷机模式,请等待..."},
    {TextId::FirmwareFlashing, L"正在刷机,请不要拔插设备..."},
    {TextId::FirmwareVerifying, L"正在校验设备..."},
    {TextId::FirmwareFlashFailed, L"刷机失败！"},
    {TextId::FirmwareFlashFailedCode, L"刷机失败！(error:%1)"},
    {TextId::FirmwareRestarting, L"刷机成功,正在重启设备..."},
    {TextId::FirmwareRestartFailed, L"重启设备失败！"},
    {TextId::FirmwareSucceeded, L"升级成功！"},
    {TextId::FirmwareBootLoader, L"刷机模式"},
    {TextId::FirmwareWrongFile, L"固件类型不符"},
    {TextId::FirmwareDoNotClose, L"正在升级固件，请勿关闭窗口或拔插设备！"},
    {TextId::FirmwareRepairOffered, L"戒指停在刷机模式：请点击“升级”重新刷入固件。"},
    {TextId::FirmwareFileFilter, L"Rom Files"},
};

constexpr bool InOrder() {
    for (size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<size_t>(kTexts[i].id) != i) return false;
    return static_cast<size_t>(TextId::FirmwareFileFilter) + 1 == std::size(kTexts);
}
static_assert(InOrder(), "every TextId has its row, in order");

} // namespace

std::wstring Text(TextId id) {
    return kTexts[static_cast<size_t>(id)].chinese;
}

std::wstring FormatText(TextId id, std::initializer_list<std::wstring> args) {
    std::wstring text = Text(id);
    size_t n = 1;
    for (const std::wstring& arg : args) {
        const std::wstring marker = L"%" + std::to_wstring(n++);
        size_t at = text.find(marker);
        if (at != std::wstring::npos) text.replace(at, marker.size(), arg);
    }
    return text;
}

std::wstring FormatDockResult(int code) {
    // -1 to 8 have texts of their own; 9 to 16 and anything else do not.
    static constexpr TextId kByCode[] = {
        TextId::DockOpenFailed, TextId::DockOk,         TextId::DockFailed,
        TextId::DockBadLength,  TextId::DockBadCommand, TextId::DockSendFailed,
        TextId::DockReadFailed, TextId::DockNoData,     TextId::DockFlashModeFailed,
        TextId::DockWrongImage,
    };
    const int index = code + 1;
    if (index < 0 || index >= static_cast<int>(std::size(kByCode)))
        return Text(TextId::DockUnknownError);
    return Text(kByCode[index]);
}

std::wstring DockResultWithCode(int code) {
    return FormatDockResult(code) + L"--(" + std::to_wstring(code) + L")";
}

} // namespace korvi
