/*
 * Holds the program's own words in Chinese and English, one table row per TextId, and hands them
 * out by id. The id's number is the row's index, so a lookup needs no search, and a compile-time
 * check keeps the enum and the table in step. TextIn reads one column of a row, Text picks the
 * column by the program's language, and FormatText also fills the row's "%1", "%2" markers. Dock
 * result codes go through a small table of ids first, then through the same lookup. The tables are
 * constants, so no call here changes what a later one reads.
 */
#include "shell/user_texts.h"

#include "shell/fill_markers.h"

#include <array>
#include <cstddef>

namespace korvi {

namespace {

// One text in both languages. A row that gives too few values still compiles, because the fields
// left out become null pointers, and InOrder looks only at the ids. TextIn builds a std::wstring
// from the chosen pointer, which must not be null, so each new row needs its id and both texts.
struct Entry {
    // Read only by InOrder at compile time; lookups go by the row's position and never compare it.
    // It is what lets the build notice a row in the wrong place.
    TextId id;
    // Points to a string literal, which lives as long as the program and is never freed. Some
    // texts are pieces for a longer one and carry their own spacing: InitFirmwareTooOld and
    // InitRingNotDocked begin with two line breaks, so that they read as a new paragraph after
    // another text, and FirmwareCurrentVersion ends in two spaces, ready for the version. Trimming
    // these would run the joined texts together.
    const wchar_t* chinese;
    // Must use the same markers as the Chinese text, since callers pass their arguments without
    // knowing the language; nothing here checks that. Texts that fill another text's marker start
    // in lower case and have no full stop: NetTimedOut put into AnalysisFailedBecause reads
    // "Analysis failed: the service did not answer in time (time-out)". Neighbouring literals join
    // with nothing between them, so a piece needs its own space at the end, and a comma forgotten
    // between the columns would join both languages into the Chinese one and leave this pointer
    // null.
    const wchar_t* english;
};

// In TextId order; checked at compile time below.
constexpr Entry kTexts[] = {
    {TextId::DockOpenFailed, L"打开串口失败！", L"Could not open the serial port!"},
    {TextId::DockOk, L"成功！", L"Done!"},
    {TextId::DockFailed, L"失败！", L"Failed!"},
    {TextId::DockBadLength, L"数据中长度不符！", L"The data's length does not match!"},
    {TextId::DockBadCommand, L"数据中命令不符！", L"The data's command does not match!"},
    {TextId::DockSendFailed, L"发送串口命令失败！",
     L"Could not send the command to the serial port!"},
    {TextId::DockReadFailed, L"读取数据发生异常！", L"Reading the data failed!"},
    {TextId::DockNoData, L"没有数据可同步！", L"No data to sync!"},
    {TextId::DockFlashModeFailed, L"进入刷机模式失败！", L"Could not enter flash mode!"},
    {TextId::DockWrongImage, L"该文件不适用该设备！", L"This file does not fit this device!"},
    {TextId::DockUnknownError, L"未知错误！", L"Unknown error!"},
    {TextId::SyncingTime, L"正在同步时间 ...", L"Syncing the time ..."},
    {TextId::TimeSynced, L"同步时间结束 ...", L"Time synced ..."},
    {TextId::SyncingAlarms, L"正在同步闹钟 ...", L"Syncing the alarms ..."},
    {TextId::AlarmsSynced, L"同步闹钟结束 ...", L"Alarms synced ..."},
    {TextId::AlarmsNotSynced,
     L"闹钟 %1 的设置无法读取，戒指上的闹钟没有改动；请在“我的”页面重新设置",
     L"The setting of alarm %1 cannot be read: the ring's alarms were left as they are; set it "
     L"again on the Me page"},
    {TextId::SyncingData, L"正在同步数据 ...", L"Syncing the data ..."},
    {TextId::DataSynced, L"同步数据结束 ...", L"Data synced ..."},
    {TextId::DataSyncFailed, L"同步数据出错:%1--(%2)", L"Syncing the data failed:%1--(%2)"},
    {TextId::NoDataToAnalyse, L"没有数据可分析 ...", L"No data to analyse ..."},
    {TextId::Analysing, L"数据分析中 ...", L"Analysing the data ..."},
    {TextId::AnalysisSucceeded, L"数据分析成功 ...", L"Analysis succeeded ..."},
    {TextId::AnalysisFailed, L"数据分析失败 ...", L"Analysis failed ..."},
    {TextId::SyncingDataFile, L"正在同步数据 (文件 %1) ...", L"Syncing the data (file %1) ..."},
    {TextId::DataPulled, L"已拉取 %1 个数据文件，共 %2", L"%1 data files pulled, %2 in all"},
    {TextId::DataNotStored, L"数据文件无法存放在 %1：%2",
     L"The data file cannot be stored in %1: %2"},
    {TextId::WaitingForOtherSync, L"正在等待另一个同步结束...",
     L"Waiting for another sync to finish..."},
    {TextId::OtherSyncTooLong, L"另一个同步一直没有结束，本次同步已放弃",
     L"Another sync did not finish; this one gave up"},
    {TextId::DataFolderNotLockable, L"无法锁定数据文件夹 %1：%2",
     L"Cannot lock the data folder %1: %2"},
    {TextId::DataNotPutAway, L"数据分析成功，但数据文件无法整理：%1",
     L"Analysed, but the data files could not be put away: %1"},
    {TextId::RingKeepsOffering, L"戒指没有删除已保存的数据文件，又送来了同一个文件；本次不再拉取",
     L"The ring did not drop a file it was told is stored and sent it again; no more is pulled "
     L"this time"},
    {TextId::FilesRemainOnRing, L"已拉取 %1 个数据文件，戒指上还有数据文件，下次同步继续",
     L"%1 data files pulled; more remain on the ring for the next sync"},
    {TextId::WaitingForDock, L"充电座正被其他程序使用（%1），等待中...",
     L"Another program is using the dock (%1); waiting..."},
    {TextId::DockHeldTooLong, L"充电座一直被其他程序占用（%1），请稍后再试",
     L"Another program kept the dock (%1); try again later"},
    {TextId::RingInBootLoader,
     L"戒指停在刷机模式（上次升级没有完成）：请重新刷入固件（窗口中的“升级固件”，或 "
     L"korvi-cli flash 固件文件）",
     L"The ring is in flash mode (an update did not finish): update its firmware again "
     L"(“Update firmware” in the window, or korvi-cli flash FILE)"},
    {TextId::RepliesReadElsewhere,
     L"戒指没有回复：另一个程序也打开了充电座串口（%1），可能读走了回复，请关闭它后再试",
     L"The ring's reply did not come: another program has the dock's port open (%1) and may "
     L"have read it; close it and try again"},
    {TextId::PortHolderProcess, L"进程 %1", L"process %1"},
    {TextId::PortHolderNamed, L"进程 %1，%2", L"process %1, %2"},
    {TextId::PortHolderSeparator, L"；", L"; "},
    {TextId::DataNotSent, L"数据文件未能上传：%1", L"Data files could not be sent: %1"},
    {TextId::SyncButton, L"同步", L"Sync"},
    {TextId::CancelButton, L"取消", L"Cancel"},
    {TextId::NotSignedIn, L"未登录，请先登录！", L"Not signed in. Please sign in first!"},
    {TextId::ConnectDock, L"请连接充电座", L"Please connect the dock"},
    {TextId::DockConnected, L"已连接充电座 (%1)", L"Dock connected (%1)"},
    {TextId::NoDeviceName, L"未检测到设备", L"No device found"},
    {TextId::DockPortDenied, L"无法打开充电座串口：没有权限",
     L"Cannot open the dock's port: permission denied"},
    {TextId::DockPortBusy, L"充电座串口被其他程序占用",
     L"Another program is using the dock's port"},
    {TextId::DockHeldByKorviCli, L"korvi-cli 正在使用充电座", L"korvi-cli is using the dock"},
    {TextId::DockHeldByProgram, L"充电座串口被其他程序占用（%1）",
     L"Another program is using the dock's port (%1)"},
    {TextId::DockRingInBootLoader, L"戒指停在刷机模式：请点击“升级固件”重新刷入固件",
     L"The ring is in flash mode: click “Update firmware” to write its firmware again"},
    {TextId::DockPortDeniedHelp,
     L"无法打开充电座串口 %1：当前用户没有权限。\r\n\r\n"
     L"请安装 udev 规则 60-korvi-dock.rules（随 korvi 软件包安装，或复制到 "
     L"/etc/udev/rules.d/），运行 sudo udevadm control --reload-rules && sudo udevadm "
     L"trigger 后重新插拔充电座；或运行 sudo usermod -aG %2 $USER 后重新登录。",
     L"Cannot open the dock's port %1: this user has no permission.\r\n\r\n"
     L"Install the udev rule 60-korvi-dock.rules (it comes with the korvi package, or copy it to "
     L"/etc/udev/rules.d/), run sudo udevadm control --reload-rules && sudo udevadm trigger "
     L"and plug the dock in again; or run sudo usermod -aG %2 $USER and log in again."},
    {TextId::DockPortDeniedHelpNoGroup,
     L"无法打开充电座串口 %1：当前用户没有权限。\r\n\r\n"
     L"请安装 udev 规则 60-korvi-dock.rules（随 korvi 软件包安装，或复制到 "
     L"/etc/udev/rules.d/），运行 sudo udevadm control --reload-rules && sudo udevadm "
     L"trigger 后重新插拔充电座。",
     L"Cannot open the dock's port %1: this user has no permission.\r\n\r\n"
     L"Install the udev rule 60-korvi-dock.rules (it comes with the korvi package, or copy it to "
     L"/etc/udev/rules.d/), run sudo udevadm control --reload-rules && sudo udevadm trigger "
     L"and plug the dock in again."},
    {TextId::DockPortBusyHelp,
     L"充电座串口 %1 被其他程序占用。\r\n\r\n请关闭正在使用它的程序（串口终端、另一个 "
     L"korvi、ModemManager 等），korvi 会自动重新连接。",
     L"Another program is using the dock's port %1.\r\n\r\n"
     L"Close the program that uses it (a serial terminal, another korvi, ModemManager...); "
     L"korvi connects again by itself."},
    {TextId::DockPortBusyHelpNamed,
     L"充电座串口 %1 被其他程序占用：%2。\r\n\r\n请关闭正在使用它的程序，korvi 会自动重新连接。",
     L"Another program is using the dock's port %1: %2.\r\n\r\n"
     L"Close the program that uses it; korvi connects again by itself."},
    {TextId::InitWarning,
     L"如果戒指长时间未使用，建议先进行初始化。\r\n\r\n"
     L"正常使用没有问题，请不要随意初始化戒指。",
     L"If the ring has not been used for a long time, initialise it first.\r\n\r\n"
     L"In normal use there is no need: please do not initialise the ring without reason."},
    {TextId::InitFirmwareTooOld, L"\r\n\r\n*您的戒指固件版本太低，请先升级固件",
     L"\r\n\r\n*Your ring's firmware is too old: please update the firmware first"},
    {TextId::InitRingNotDocked, L"\r\n\r\n*您的戒指未放入充电座",
     L"\r\n\r\n*Your ring is not in the dock"},
    {TextId::InitStarted,
     L"戒指已进入初始化模式：\r\n1)将戒指从底座摘下，戒指LED灯和红灯常亮\r\n"
     L"2)等待戒指LED灯和红灯熄灭（此过程可能持续10-20分钟）\r\n"
     L"3)戒指完成初始化，重新充电后使用",
     L"The ring is in initialisation mode:\r\n1) Take the ring off the dock: its LED and red light "
     L"stay on\r\n"
     L"2) Wait until the LED and the red light go out (this may take 10-20 minutes)\r\n"
     L"3) The ring is initialised: charge it again before use"},
    {TextId::AccountWeixin, L"微信", L"WeChat"},
    {TextId::AccountQq, L"QQ", L"QQ"},
    {TextId::AccountWeibo, L"微博", L"Weibo"},
    {TextId::AccountMobile, L"手机", L"Mobile"},
    {TextId::AccountUnknown, L"未知", L"Unknown"},
    {TextId::CellStepsTitle, L"步数", L"Steps"},
    {TextId::CellStepsDescription, L"记录每天运动量", L"Your daily activity"},
    {TextId::CellStepsUnit, L"步", L"steps"},
    {TextId::CellWaterTitle, L"水份", L"Hydration"},
    {TextId::CellWaterDescription, L"24小时水份趋势", L"24-hour hydration trend"},
    {TextId::CellHeartTitle, L"心率", L"Heart rate"},
    {TextId::CellHeartDescription, L"记下你心动瞬间", L"Every heartbeat that moved you"},
    {TextId::CellSleepTitle, L"睡眠", L"Sleep"},
    {TextId::CellSleepDescription, L"记录你所有美梦", L"All your sweet dreams"},
    {TextId::CellSleepUnit, L"小时", L"hours"},
    {TextId::CellMoodTitle, L"情绪", L"Mood"},
    {TextId::CellMoodDescription, L"记下情绪波动", L"Your ups and downs"},
    {TextId::CellMoodValue, L"暂无", L"None yet"},
    {TextId::MessageCaption, L"提示", L"Notice"},
    {TextId::ContinueButton, L"继续", L"Continue"},
    {TextId::LoginFailed, L"登录失败，请重试！", L"Sign-in failed. Please try again!"},
    {TextId::SignInNotRemembered,
     L"系统密钥环不可用：本次登录在退出后不会保留，下次启动需要重新登录。",
     L"The system keyring is not available: this sign-in will not be kept after you quit, and you "
     L"will need to sign in again at the next start."},
    {TextId::KeyringLocked,
     L"保存登录信息的系统密钥环已锁定，因此现在无法登录。确认后将解锁它（系统会要求输入密钥环的密码"
     L"）；"
     L"取消则以未登录状态继续。",
     L"The system keyring holding your sign-in is locked, so you cannot be signed in now. Confirm "
     L"to unlock it (the system asks for the keyring's password), or cancel to go on signed out."},
    {TextId::WebPagesUnavailable, L"无法显示网页：%1", L"Cannot show web pages: %1"},
    {TextId::LabelCounterOutOfRange, L"流水号已超过0-9999！",
     L"The serial counter is past 0-9999!"},
    {TextId::LabelPrinted, L"打印串号(%1)成功！", L"Printed serial number (%1)!"},
    {TextId::LabelPrintFailed, L"打印串号(%1)失败：%2", L"Printing serial number (%1) failed: %2"},
    {TextId::LabelRecordNotWritten, L"打印串号(%1)成功，但记录文件写入失败！",
     L"Printed serial number (%1), but the record file could not be written!"},
    {TextId::LabelBusy, L"另一个程序正在使用数据文件夹，未打印标签，请稍后再试！",
     L"Another program is using the data folder: no label was printed. Please try again later!"},
    {TextId::LabelFolderUnusable, L"数据文件夹无法使用，未打印标签：%1",
     L"The data folder cannot be used, no label was printed: %1"},
    {TextId::LabelSaveTitle, L"保存到", L"Save to"},
    {TextId::LabelFileFilter, L"文本文件", L"Text files"},
    {TextId::FirmwareTitle, L"升级固件", L"Update firmware"},
    {TextId::FirmwareCurrentVersion, L"当前版本:  ", L"Current version:  "},
    {TextId::FirmwareLatestVersion, L"最新版本:  ", L"Latest version:  "},
    {TextId::FirmwareTargetVersion, L"目标版本:  ", L"Target version:  "},
    {TextId::FirmwareChecking, L"检查最新版本...", L"Checking for the latest version..."},
    {TextId::FirmwareNoInfo, L"未获取最新版本信息,请重试",
     L"Could not get the latest version. Please try again"},
    {TextId::FirmwareUpdateOffered, L"%1（请点击“升级”按钮，将戒指固件升级到最新版本。）",
     L"%1 (click \"Update\" to update the ring's firmware to the latest version.)"},
    {TextId::FirmwareUpToDate, L"%1（戒指固件已是最新版本，无需升级。）",
     L"%1 (the ring's firmware is up to date; no update needed.)"},
    {TextId::FirmwareUnknown, L"未知", L"Unknown"},
    {TextId::FirmwareRingNotDocked, L"您的戒指未放入充电座", L"Your ring is not in the dock"},
    {TextId::FirmwareConfirmOlder, L"戒指固件将降级：从 %1 降至 %2。确定要降级吗？",
     L"The ring's firmware will be downgraded from %1 to %2. Downgrade it?"},
    {TextId::FirmwareConfirm, L"戒指固件将升级至最新版本：%1",
     L"The ring's firmware will be updated to the latest version: %1"},
    {TextId::FirmwareDownloading, L"正在下载...", L"Downloading..."},
    {TextId::FirmwareDownloadProgress, L"正在下载 (%1KB/%2KB)", L"Downloading (%1KB/%2KB)"},
    {TextId::FirmwareCheckingRom, L"正在校验rom信息 ...", L"Checking the ROM ..."},
    {TextId::FirmwareRomChecked, L"校验rom信息完成", L"ROM checked"},
    {TextId::FirmwareRomCheckFailed, L"校验rom信息失败", L"ROM check failed"},
    {TextId::FirmwareWrongImageKind, L"固件类型不符,请选择正确的固件",
     L"Wrong firmware type: please choose the right firmware"},
    {TextId::FirmwareWrongRomVersion, L"校验rom版本错误", L"Wrong ROM version"},
    {TextId::FirmwarePutRingInDock, L"请将设备放入充电座", L"Please put the device in the dock"},
    {TextId::FirmwareEnteringFlashMode, L"进入刷机模式,请等待...",
     L"Entering flash mode, please wait..."},
    {TextId::FirmwareFlashing, L"正在刷机,请不要拔插设备...",
     L"Flashing, do not unplug the device..."},
    {TextId::FirmwareVerifying, L"正在校验设备...", L"Checking the device..."},
    {TextId::FirmwareRestarting, L"刷机成功,正在重启设备...", L"Flashed; restarting the device..."},
    {TextId::FirmwareSucceeded, L"升级成功！", L"Update succeeded!"},
    {TextId::FirmwareBootLoader, L"刷机模式", L"Flash mode"},
    {TextId::FirmwareWrongFile, L"固件类型不符", L"Wrong firmware type"},
    {TextId::FirmwareDoNotClose, L"正在升级固件，请勿关闭窗口或拔插设备！",
     L"Updating the firmware: do not close the window or unplug the device!"},
    {TextId::FirmwareRepairOffered, L"戒指停在刷机模式：请点击“升级”重新刷入固件。",
     L"The ring stopped in flash mode: click \"Update\" to flash the firmware again."},
    {TextId::FirmwareFileFilter, L"Rom Files", L"ROM files"},
    {TextId::FirmwareUpdateFailed, L"升级失败：%1时出错（结果 %2：%3）。%4",
     L"The update failed while %1 (result %2: %3). %4"},
    {TextId::FirmwareStepEnteringFlashMode, L"进入刷机模式", L"entering flash mode"},
    {TextId::FirmwareStepWritingBlock, L"写入第 %1 块（共 %2 块）", L"writing block %1 of %2"},
    {TextId::FirmwareStepVerifying, L"校验固件", L"checking the firmware"},
    {TextId::FirmwareStepRestarting, L"重启戒指", L"restarting the ring"},
    {TextId::FirmwareRestartedOtherVersion, L"戒指重启后运行的是版本 %1，不是 %2，固件没有生效",
     L"the ring restarted into version %1, not %2: the firmware did not take"},
    {TextId::FirmwareRestartedInFlashMode, L"戒指重启后仍停在刷机模式",
     L"the ring is still in flash mode after the restart"},
    {TextId::FirmwareRestartNoVersion, L"戒指重启后没有告知固件版本",
     L"the ring did not tell its version after the restart"},
    {TextId::FirmwareNotConfirmed, L"戒指没有确认写入的固件",
     L"the ring did not confirm the written firmware"},
    {TextId::FirmwareFixRunAgain,
     L"请把戒指留在充电座中，再次点击“升级”：停在刷机模式的戒指会重新接收固件。",
     L"Leave the ring in the dock and click \"Update\" again: a ring in flash mode takes the "
     L"firmware again."},
    {TextId::FirmwareDockDisconnected,
     L"升级时充电座被断开：请插好充电座，再次点击“升级”以修复戒指。",
     L"The dock was disconnected during the update: plug it in and click \"Update\" again to "
     L"repair the ring."},
    {TextId::AlarmSwitchOn, L"开", L"On"},
    {TextId::AlarmSwitchOff, L"关", L"Off"},
    {TextId::AlarmUnreadable,
     L"闹钟 %1 的设置无法读取，请重新设置；在此之前，同步不会改动戒指上的闹钟",
     L"The setting of alarm %1 cannot be read; please set it again. Until then a sync leaves the "
     L"ring's alarms as they are"},
    {TextId::ProfileValueUnreadable, L"%1的设置无法读取，请重新选择",
     L"The %1 setting cannot be read; please choose it again"},
    {TextId::ProfileHeightName, L"身高", L"height"},
    {TextId::ProfileWeightName, L"体重", L"weight"},
    {TextId::ProfileBirthYearName, L"出生年份", L"birth year"},
    {TextId::ProfileGenderName, L"性别", L"gender"},
    {TextId::ProfileNotSent, L"在此之前，个人资料不会发送给服务",
     L"Until then the profile is not sent to the service"},
    {TextId::AppHelp,
     L"用法：korvi [--help] [--version]\n\n"
     L"打开 korvi 窗口：设置戒指的时钟和闹钟，拉取并上传它的数据，显示分析结果。每个用户只运行一个 "
     L"korvi：再次启动会把已打开的窗口带到前面。\n\n"
     L"  -h, --help   显示此帮助并退出\n"
     L"  --version    显示版本并退出\n\n"
     L"命令行：korvi-cli（见 korvi-cli --help）；设置检查：korvi-cli doctor。\n",
     L"Usage: korvi [--help] [--version]\n\n"
     L"Opens the korvi window: sets the ring's clock and alarms, pulls and uploads its data and "
     L"shows the analysis. korvi runs once per user: starting it again brings the open window to "
     L"the front.\n\n"
     L"  -h, --help   print this help and exit\n"
     L"  --version    print the version and exit\n\n"
     L"On the command line: korvi-cli (see korvi-cli --help); the set-up: korvi-cli doctor.\n"},
    {TextId::SettingsUnreadable,
     L"无法读取 %1：%2。\r\n\r\nkorvi 暂以默认设置运行；请删除该文件或让它成为可读的文件，korvi "
     L"会重新写一个。",
     L"Cannot read %1: %2.\r\n\r\nkorvi runs on its default settings for now; remove the file or "
     L"make it a readable file, and korvi writes a new one."},
    {TextId::SettingsUnreadableOwned,
     L"无法读取 %1：%2。\r\n\r\n%3 属于 %4。korvi 暂以默认设置运行；请在终端运行 sudo chown -R "
     L"$USER %3，把它交还给当前用户。",
     L"Cannot read %1: %2.\r\n\r\n%3 belongs to %4. korvi runs on its default settings for now; "
     L"give it back to this user by running sudo chown -R $USER %3 in a terminal."},
    {TextId::AnotherKorviNotAnswering,
     L"此用户的另一个 korvi 仍在运行，但没有应答（可能正在关闭）；请在它结束后再启动 korvi",
     L"another korvi of this user is still running but does not answer (it may be closing); "
     L"start korvi again once it has ended"},
    {TextId::HistoryAverage, L"平均 %1", L"average %1"},
    {TextId::HistoryNoData, L"暂无数据", L"no data yet"},
    {TextId::HistoryDaySaid, L"%1：%2", L"%1: %2"},
    {TextId::HistoryNoValue, L"无数据", L"no data"},
    {TextId::HistorySteps, L"%1 步", L"%1 steps"},
    {TextId::HistoryHeart, L"%1 bpm", L"%1 bpm"},
    {TextId::HistorySleep, L"%1 小时", L"%1 h"},
    {TextId::HistoryWater, L"%1%", L"%1%"},
    {TextId::HistoryDateColumn, L"日期", L"Date"},
    {TextId::HistoryExportTitle, L"导出 CSV", L"Export CSV"},
    {TextId::HistoryFileFilter, L"CSV 文件", L"CSV files"},
    {TextId::HistoryExported, L"已导出 %1 天：%2", L"%1 days exported: %2"},
    {TextId::HistoryNotExported, L"无法写入 %1：%2", L"Could not write %1: %2"},
    {TextId::HistoryNothingToExport, L"这段时间没有记录，没有可导出的内容。",
     L"Nothing was recorded in these days: there is nothing to export."},
    {TextId::HistoryUnreadable, L"无法读取历史：%1", L"The history cannot be read: %1"},
    {TextId::SummaryNotRecorded,
     L"首页摘要未能写入历史：%1；摘要已保留（共 %2 份），历史可写时写入",
     L"The summary was not written to the history: %1; it is kept (%2 waiting) and written once "
     L"the history can take it"},
    {TextId::HistoryCauseBusy, L"另一个 korvi 程序正在写入 %1",
     L"another korvi program is writing %1"},
    {TextId::HistoryCauseBroken, L"%1 不是可用的数据库（%2）；把它移开，会新建历史",
     L"%1 is not a usable database (%2); move it aside and a new history is begun"},
    {TextId::HistoryCauseNewer, L"%1 由更新版本的 korvi 写入；请更新 korvi",
     L"%1 was written by a newer korvi; update korvi"},
    {TextId::HistoryCauseReadOnly, L"%1 对本用户只读（所有者 %2，权限 %3）",
     L"%1 is read-only for this user (owner %2, mode %3)"},
    {TextId::HistoryCauseNoAccess, L"本用户无法打开 %1（所有者 %2，权限 %3）",
     L"this user may not open %1 (owner %2, mode %3)"},
    {TextId::HistoryCauseOther, L"%1", L"%1"},
    {TextId::NetTimedOut, L"服务没有及时应答（超时）",
     L"the service did not answer in time (time-out)"},
    {TextId::NetRedirectRefused, L"服务把请求转到了另一个地址，已拒绝：登录和数据不会发往别处",
     L"the service sent the request on to another address, which was refused: the sign-in and "
     L"the data go nowhere else"},
    {TextId::NetHttpStatus, L"服务应答了错误（HTTP %1）",
     L"the service answered with an error (HTTP %1)"},
    {TextId::NetUnusableReply, L"服务的应答无法使用（不完整、为空、过大或不是所需的内容）",
     L"the service's reply could not be used (cut short, empty, too large or not what was "
     L"asked for)"},
    {TextId::NetCannotConnect, L"无法连接到服务（连接被拒绝或网络不通）",
     L"cannot connect to the service (the connection was refused, or the network is down)"},
    {TextId::NetHostNotFound, L"找不到服务的主机名（DNS）",
     L"the service's host name was not found (DNS)"},
    {TextId::NetSecureFailed, L"与服务的安全连接失败（证书或 TLS）",
     L"the secure connection to the service failed (certificate or TLS)"},
    {TextId::NetBadAddress, L"服务的地址无效", L"the service's address is not valid"},
    {TextId::NetOtherFailure, L"网络错误（%1）", L"network error (%1)"},
    {TextId::AnalysisFailedBecause, L"数据分析失败：%1", L"Analysis failed: %1"},
    {TextId::HomeNotFetched, L"未获取首页摘要：%1", L"The home summary did not come: %1"},
    {TextId::FirmwareInfoFailed, L"未获取最新版本信息：%1，请重试",
     L"Could not get the latest version: %1. Please try again"},
    {TextId::FirmwareInfoNotOnService, L"未获取最新版本信息：服务上没有固件信息（HTTP 404）",
     L"Could not get the latest version: the service has no firmware information (HTTP 404)"},
    {TextId::FirmwarePackageFailed, L"固件包下载失败：%1，请重试",
     L"The firmware package did not download: %1. Please try again"},
    {TextId::FirmwarePackageNotOnService, L"服务上没有这个固件包（HTTP 404），请稍后重试",
     L"The firmware package is not on the service (HTTP 404); try again later"},
    {TextId::LastSyncSucceeded, L"上次同步：%1 · 成功", L"Last sync: %1 · succeeded"},
    {TextId::LastSyncFailed, L"上次同步：%1 · 失败：%2", L"Last sync: %1 · failed: %2"},
    {TextId::LastSyncCancelled, L"上次同步：%1 · 已取消", L"Last sync: %1 · cancelled"},
    {TextId::LastSyncToday, L"今天 %1", L"today %1"},
    {TextId::LastSyncYesterday, L"昨天 %1", L"yesterday %1"},
    {TextId::LastSyncDate, L"%1月%2日 %3", L"%1/%2 %3"},
    {TextId::LastSyncDateOfYear, L"%1年%2月%3日 %4", L"%1/%2/%3 %4"},
};

// Proves that row i holds the TextId with value i, which TextIn relies on. The enum gives no
// explicit values, so its first name is 0 and each next one is one higher: DockOpenFailed must be
// row 0, DockOk row 1, and so on up to Count. To add a text, put its name and its row at the same
// place in both lists, above Count.
constexpr bool InOrder() {
    // Finds rows that are swapped, doubled or missing from the middle. If the DockOk row were left
    // out, DockFailed, whose value is 2, would sit at index 1 and the check would fail there.
    for (size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<size_t>(kTexts[i].id) != i) return false;
    // The loop alone would miss a row forgotten at the very end, as all rows before it still
    // match. Count stands after the last text, so its value is the number of texts: with three
    // texts and only two rows, the loop passes, but 3 is not 2. Were Count not the last name, this
    // comparison would mean nothing.
    return static_cast<size_t>(TextId::Count) == std::size(kTexts);
}
// Stops the build when the lists differ, so a wrong order can't reach the user as a wrong message.
// It is also why TextIn can index the table without comparing ids at run time.
static_assert(InOrder(), "every TextId has its row, in order");

} // namespace

// Asks for the language on each call and keeps no copy of the answer here. Markers come back
// unfilled: for a text with "%1" in it use FormatText, or the user sees the marker itself.
std::wstring Text(TextId id) {
    // The one place here that asks for the program's language. FormatText and the dock result
    // functions all come through it, so the parts of a joined message follow the same rule.
    return TextIn(id, ProgramLanguage());
}

// Takes the language from the caller instead of the program, for a text needed in a certain
// language. The result is a new string that the caller owns and may change without touching the
// table.
std::wstring TextIn(TextId id, Language language) {
    // The id is used as the index without a range check. Each named text has its row, but Count is
    // one past the last row and must never be passed, nor may a number cast to TextId that is not
    // one of the texts.
    const Entry& entry = kTexts[static_cast<size_t>(id)];
    // Whatever is not Chinese gets English, so a further value of Language would show English
    // until it has a column in Entry and a branch here. The build would not point out the missing
    // branch.
    return language == Language::Chinese ? entry.chinese : entry.english;
}

// The first argument stands for "%1", the second for "%2": DataPulled with "3" and "1.2 MB" gives
// "3 data files pulled, 1.2 MB in all". Pass the arguments in the order noted beside the id in the
// enum, already as text. A result can be the argument of another call: LastSyncToday with "08:30"
// gives "today 08:30", and LastSyncSucceeded with that gives "Last sync: today 08:30 · succeeded".
// A marker may also occur twice in one text, as "%3" does in SettingsUnreadableOwned.
std::wstring FormatText(TextId id, std::initializer_list<std::wstring> args) {
    // The language is settled before the markers are filled, so each language can place them where
    // its sentence needs them. The arguments themselves are not translated: a caller that passes
    // words has to fetch them in the right language first.
    return FillMarkers(Text(id), args);
}

// Turns a dock result code into words by way of a list of ids, so both languages are served by one
// mapping. The list's order is the order of the codes, and unlike kTexts it has no compile-time
// check: a line put in or moved gives the codes after it the wrong text without any error.
std::wstring FormatDockResult(int code) {
    // -1 to 8 have texts of their own; 9 to 16 and anything else do not.
    static constexpr TextId kByCode[] = {
        TextId::DockOpenFailed, TextId::DockOk,         TextId::DockFailed,
        TextId::DockBadLength,  TextId::DockBadCommand, TextId::DockSendFailed,
        TextId::DockReadFailed, TextId::DockNoData,     TextId::DockFlashModeFailed,
        TextId::DockWrongImage,
    };
    // Shifts the codes so that the lowest, -1, lands on the first entry. Code -1 becomes index 0,
    // DockOpenFailed; code 0 becomes 1, DockOk; code 8 becomes 9, DockWrongImage, the last of the
    // ten.
    const int index = code + 1;
    // Both ends need the test, as a code may lie on either side of the list: -2 gives index -1 and
    // 9 gives index 10, and both end as the unknown error. The size is cast to int so that signed
    // numbers are compared with each other.
    if (index < 0 || index >= static_cast<int>(std::size(kByCode)))
        return Text(TextId::DockUnknownError);
    // The index is now between 0 and 9. A code of success gets its text here as well, so a caller
    // that wants to speak only of failures must test the code itself.
    return Text(kByCode[index]);
}

// Keeps the number beside the words, so that codes sharing the unknown error can still be told
// apart: in English, 12 gives "Unknown error!--(12)" and 13 gives "Unknown error!--(13)".
std::wstring DockResultWithCode(int code) {
    // The code is written in decimal with its sign, so -1 ends in "--(-1)". DataSyncFailed has the
    // same "--(" pattern in its own text, with the code as "%2": give it FormatDockResult's words,
    // not this result, or the code appears twice. A change of the pattern has to be made in both
    // places.
    return FormatDockResult(code) + L"--(" + std::to_wstring(code) + L")";
}

} // namespace korvi
