/*
 * Holds the command line's wording in Chinese and English and hands it out by id. The table is
 * indexed directly with the id's numeric value, which works only because a compile-time check ties
 * each row's position to its id. CliTextIn does the lookup for a given language, CliText supplies
 * the program's current language, and FormatCliText passes that result on to have its %1, %2
 * markers filled. The table is constant and the functions keep no state, so they need no set-up
 * and no order of calls.
 */
#include "cli/cli_texts.h"

#include "shell/fill_markers.h"

#include <array>

namespace korvi {

namespace {

// One text in both languages. Callers pass the same arguments whichever language is shown, so the
// two wordings must give each marker number the same meaning. Whether a text ends in a line break
// is part of the text: UsageLine brings its own, while ArchiveEmpty has none and its caller prints
// it with "%s\n". Moving a line break into or out of a row therefore changes the output unless the
// callers change too. A row written without its last member would still compile and leave a null
// pointer, from which no std::string may be built, so both wordings have to be given.
struct Entry {
    // Repeats what the row's position already says. Lookups don't read it; InOrder does, to prove
    // that position and id agree. Without it, a row inserted in the wrong place would shift the
    // texts after it and callers would get the wrong sentence with no error.
    CliTextId id;
    // Markers may stand in another order than in the English, since they go by number and not by
    // place. RingFailed is "%2 上%1（结果 %3）；%4" here and "%1 on %2 (result %3); %4" there: with
    // RingNoAnswer's text as %1 and /dev/ttyUSB0 as %2, the Chinese begins with the port and the
    // English with "the ring did not answer on /dev/ttyUSB0". Figures written into the wording,
    // such as the 262144 bytes of ImageTooLarge or the default 300 seconds of WatchDetails, are
    // plain characters: nothing in the table links them to a constant, so a changed figure has to
    // be edited in both languages.
    const char* chinese;
    // Some texts are pieces that go into others, and their spacing and punctuation count.
    // DaysFromTo starts with a space because NothingToExportDays has "archive%1;" with none before
    // the marker: the dates 2026-03-01 and 2026-03-14 give "nothing in the archive from 2026-03-01
    // to 2026-03-14; no file written". The Chinese piece has no such space, as its sentence needs
    // none. In the same way CommandSummaryLine adds the full stop and the line break, so a summary
    // such as FindSummary must end in neither, or the help would show them twice.
    const char* english;
};

using T = CliTextId;

// In CliTextId order; checked at compile time below.
constexpr Entry kTexts[] = {
    // The help
    {T::UsageLine, "用法：korvi-cli [--port DEVICE] [--trace] COMMAND [ARGS]\n",
     "usage: korvi-cli [--port DEVICE] [--trace] COMMAND [ARGS]\n"},
    {T::OptionsHeading, "选项：\n", "options:\n"},
    {T::OptionsList,
     "  --port DEVICE          充电座的串口设备，例如 /dev/ttyUSB0\n"
     "  --trace                把收发的每个字节以十六进制写到标准错误\n"
     "  --dock-wait SECONDS    充电座被其他程序占用时最多等待的秒数（默认 20）\n"
     "  --json                 每个事件在标准输出上写一行 JSON 对象\n"
     "                         （有结果或记录的命令可用；label、doctor 除外）\n"
     "  -v, --verbose          在终端上同时显示日志行\n"
     "  -h, --help             显示本概览；COMMAND --help 说明单个命令\n"
     "  --version              显示 korvi-cli 的版本\n",
     "  --port DEVICE          the dock's serial device, e.g. /dev/ttyUSB0\n"
     "  --trace                every byte run sent and received, in hex, to stderr\n"
     "  --dock-wait SECONDS    how long to wait for a dock another program holds\n"
     "                         (default 20)\n"
     "  --json                 one JSON object per line on stdout for every event\n"
     "                         (the commands with a result or a record; not label,\n"
     "                         doctor)\n"
     "  -v, --verbose          on a terminal, the log lines too\n"
     "  -h, --help             this overview; COMMAND --help tells about a command\n"
     "  --version              korvi-cli's version\n"},
    {T::CommandsHeading, "命令：\n", "commands:\n"},
    {T::HelpTail,
     "在终端上，download、upload 和 flash 会显示进度条，日志行只在使用 -v 时显示；\n"
     "输出到管道时为不带进度条的纯文本行。\n"
     "JSON 事件（--json），\"event\" 为事件名：\n"
     "  stage     stage（阶段名）、text；code：下载失败时的结果码\n"
     "  progress  what（download、upload 或 flash）、done 和 total（字节）\n"
     "  log       text：一行日志\n"
     "  dock      port（find）\n"
     "  info      name、version、ring、mode（info）\n"
     "  address   address（address）\n"
     "  file      path：拉取的数据文件（download）\n"
     "  home      title、value、unit：首页摘要的一项\n"
     "  tip       text：首页摘要的提示\n"
     "  day       date、time、steps、water_percent、heart_rate_bpm、sleep_hours、\n"
     "            mood、tip：记录的一天（history）\n"
     "  watch     state（waiting、dock、no-ring、syncing、synced、sync-failed、\n"
     "            retrying、uploaded、upload-failed、removed）；port、error（watch）\n"
     "  result    exit：退出状态；code、text：充电座的结果；error：出了什么问题、\n"
     "            该怎么做；总是最后一个\n"
     "充电座依次取 --port 指定的、setting.ini 中的 \"Dock\"，或第一个插入的\n"
     "USB 充电座（10c4:ea60）。\n"
     "失败时最后在标准错误上写一行：出了什么问题、该怎么做。\n"
     "退出状态：0 成功，1 失败，2 用法错误，3 充电座串口存在，但当前用户无权打开，\n"
     "或被其他程序占用（korvi-cli doctor 会说明如何处理），130 被 Ctrl+C 停止，\n"
     "141 输出已关闭（download、sync、upload、export）。\n",
     "On a terminal download, upload and flash draw a progress bar and the log lines\n"
     "show with -v only; in a pipe the lines are plain, without a bar.\n"
     "JSON events (--json), each with \"event\" its name:\n"
     "  stage     stage (its name), text; code: the result of a failed download\n"
     "  progress  what (download, upload or flash), done and total in bytes\n"
     "  log       text: a line of the log\n"
     "  dock      port (find)\n"
     "  info      name, version, ring, mode (info)\n"
     "  address   address (address)\n"
     "  file      path: the data file pulled (download)\n"
     "  home      title, value, unit: a cell of the home summary\n"
     "  tip       text: the home summary's tip\n"
     "  day       date, time, steps, water_percent, heart_rate_bpm, sleep_hours,\n"
     "            mood, tip: a recorded day (history)\n"
     "  watch     state (waiting, dock, no-ring, syncing, synced, sync-failed,\n"
     "            retrying, uploaded, upload-failed, removed); port, error (watch)\n"
     "  result    exit: the exit status; code, text: the dock's result; error: what\n"
     "            went wrong and what to do; always the last\n"
     "The dock is the one named with --port, else setting.ini's \"Dock\", else the\n"
     "first USB dock (10c4:ea60) plugged in.\n"
     "A failure ends with a line on stderr: what went wrong and what to do.\n"
     "Exit status: 0 success, 1 failure, 2 usage error, 3 the dock's port exists but\n"
     "this user may not open it, or another program holds it (korvi-cli doctor tells\n"
     "what to do), 130 stopped by Ctrl+C, 141 the output was closed (download, sync,\n"
     "upload, export).\n"},
    {T::CommandUsage, "用法：korvi-cli [--port DEVICE] [--trace] %1\n",
     "usage: korvi-cli [--port DEVICE] [--trace] %1\n"},
    {T::CommandSummaryLine, "%1。\n", "%1.\n"},
    {T::FindSummary, "显示充电座的设备路径", "print the dock's device path"},
    {T::FindDetails,
     "显示充电座的设备路径（setting.ini 中的 \"Dock\"，否则为 udev 找到的第一个\n"
     "USB 充电座）；找不到时显示“未找到充电座”并以状态 1 退出。\n",
     "Prints the device path of the dock (setting.ini's \"Dock\", else the first\n"
     "USB dock udev knows), or \"no dock\" and exits 1.\n"},
    {T::InfoSummary, "戒指的名称、固件版本、是否在充电座中及模式",
     "the ring's name, firmware version, presence and mode"},
    {T::InfoDetails,
     "显示戒指的名称、固件版本、充电座中是否有戒指，以及它的模式：BBBB 为应用程序，\n"
     "AAAA 为引导程序。\n",
     "Prints the ring's name, firmware version, whether a ring sits in the dock,\n"
     "and its mode: BBBB its application, AAAA its boot loader.\n"},
    {T::AddressSummary, "戒指的 12 位设备地址", "the ring's 12-digit device address"},
    {T::AddressDetails, "以 12 位十六进制数显示戒指的设备地址。\n",
     "Prints the ring's device address as 12 hex digits.\n"},
    {T::SetTimeSummary, "把戒指的时钟设为本机的本地时间",
     "set the ring's clock to this computer's local time"},
    {T::SetTimeDetails, "把戒指的时钟设为本机的本地时间。\n",
     "Sets the ring's clock to this computer's local time.\n"},
    {T::SetAlarmsSummary, "设置戒指的三个闹钟", "set the ring's three alarms"},
    {T::SetAlarmsDetails,
     "设置戒指的三个闹钟，每个写成 时.分.30.标志，只接受这一种写法：四个十进制数，\n"
     "以点隔开，时 0–23、分 0–59 各一到两位，第三个就是 30，标志 0–255 一到三位；\n"
     "不能有正负号、空格或空的部分。标志的第 0 位为星期一……第 6 位为星期日，第 7 位\n"
     "打开闹钟（7.30.30.159：工作日 7:30）。别的写法都是用法错误（退出状态 2），\n"
     "戒指什么也收不到。\n",
     "Sets the ring's three alarms, each as hour.minute.30.flags and in no other\n"
     "form: four decimal numbers parted by dots, the hour 0-23 and the minute 0-59\n"
     "in one or two digits, the third exactly 30, the flags 0-255 in one to three\n"
     "digits; no signs, spaces or empty parts. Flags bit 0 is Monday ... bit 6\n"
     "Sunday, bit 7 switches the alarm on (7.30.30.159: 7:30 on weekdays). Any\n"
     "other text is a usage error (exit status 2) and nothing reaches the ring.\n"},
    {T::DownloadSummary, "拉取戒指的下一个数据文件", "pull the ring's next data file"},
    {T::DownloadDetails,
     "把戒指的下一个数据文件拉取到数据文件夹中该戒指的文件夹，并显示 \"file: 路径\"。\n"
     "戒指没有数据不算失败。\n",
     "Pulls the ring's next data file into the ring's folder of the data folder\n"
     "and prints \"file: PATH\". A ring with no data is not a failure.\n"},
    {T::StopSummary, "停止正在进行的传输", "stop a running transfer"},
    {T::StopDetails, "通知戒指停止传输。\n", "Tells the ring to stop a transfer.\n"},
    {T::InitModeSummary, "让戒指进入初始化模式", "put the ring into its initialisation mode"},
    {T::InitModeDetails, "让戒指进入初始化模式。\n",
     "Puts the ring into its initialisation mode.\n"},
    {T::FlashSummary, "用 ROM 文件升级戒指固件", "update the ring's firmware from a ROM image"},
    {T::FlashDetails,
     "通过引导程序把 ROM 文件写入戒指，校验后重启戒指。升级中断而停在引导程序中的\n"
     "戒指会被修复：不再切换刷机模式，直接重新写入。充电座里没有戒指时不做任何事；\n"
     "比戒指现有固件旧的文件只有加上 --allow-downgrade 才会写入。重启后的戒指报告\n"
     "文件的版本才算升级成功；回到别的版本、停在引导程序中或不告知版本都是失败。\n",
     "Writes the ROM image to the ring through its boot loader, checks it and\n"
     "restarts the ring. A ring an interrupted update left in its boot loader is\n"
     "repaired: the image is written again without the switch into flash mode.\n"
     "Nothing is done when the dock holds no ring; an image older than the ring's\n"
     "firmware is written only with --allow-downgrade. The update has succeeded\n"
     "only once the restarted ring reports the image's version; a ring that comes\n"
     "back with another version, stays in its boot loader or does not tell its\n"
     "version fails it.\n"},
    {T::UploadSummary, "上传拉取的数据文件进行分析", "send the pulled data files for analysis"},
    {T::UploadDetails,
     "把拉取的数据文件打包发送给服务进行分析，然后显示首页摘要。需要已在 korvi 中\n"
     "登录。\n",
     "Zips the pulled data files and sends them to the service for analysis, then\n"
     "prints the home summary. Needs a session signed in with korvi.\n"},
    {T::SyncSummary, "set-time、set-alarms（取自 setting.ini）、download、upload",
     "set-time, set-alarms (from setting.ini), download, upload"},
    {T::SyncDetails,
     "设置戒指的时钟和 setting.ini 中的闹钟，拉取戒指的数据文件直到取完，上传分析，\n"
     "并显示首页摘要。需要已在 korvi 中登录。\n",
     "Sets the ring's clock and the alarms of setting.ini, pulls the ring's data\n"
     "files until it is empty, uploads them for analysis and prints the home\n"
     "summary. Needs a session signed in with korvi.\n"},
    {T::WatchSummary, "每次插入充电座时同步，直到被停止",
     "sync at every plug-in of the dock, until stopped"},
    {T::WatchDetails,
     "等待充电座（udev，或 --port 或 setting.ini 中 \"Dock\" 的路径），充电座连同戒指\n"
     "到来时运行 sync（在此之前显示“充电座中没有戒指”），等待它拔出，之后每次插入\n"
     "（同步期间拔出再插入的也算）都再同步一次，每个事件一行：“正在等待充电座”、\n"
     "“充电座位于 PORT”、“正在同步”、“同步完成”或“同步失败：……”、“充电座已拔出”。\n"
     "同步失败时，同一次插入在 30 秒后再试，之后间隔加倍，最长 10 分钟。服务没有接收\n"
     "上传时，数据文件会保留，每隔 SECONDS 秒（默认 300）只重试上传；等待的文件多于\n"
     "一次上传所能带的（十个）时，下一次上传紧接着进行；启动时已有的数据文件也会上传。\n"
     "一直运行到收到 SIGTERM 或 SIGINT，无论在等待什么都在 2 秒内结束（同步在戒指的\n"
     "两帧之间停止），退出状态为 0。\n",
     "Waits for the dock (udev, or the path of --port or setting.ini's \"Dock\"),\n"
     "runs sync when it comes with a ring in it (\"no ring in the dock\" until\n"
     "then), waits for it to go, and syncs again at every plug-in (one while a\n"
     "sync ran too), a line per event: \"waiting for the dock\", \"dock at PORT\",\n"
     "\"syncing\", \"synced\" or \"sync failed: ...\", \"dock removed\". A sync that\n"
     "failed is tried again for the same plug-in after 30 s, then after twice as\n"
     "long each time, at most 10 minutes. When the service does not take the\n"
     "upload, the data files stay and the upload alone is tried again every\n"
     "SECONDS (default 300); while more files wait than one upload takes (ten),\n"
     "the next upload follows at once; files there at the start go too. Runs\n"
     "until SIGTERM or SIGINT, which end it within 2 s whatever it waits for (a\n"
     "sync stops between two frames of the ring), with exit status 0.\n"},
    {T::LabelSummary, "为充电座中的戒指打印下一张序列号标签",
     "print the next serial-number label for the docked ring"},
    {T::LabelDetails,
     "在 Zebra 标签打印机（EPL2）上为充电座中的戒指打印下一张序列号标签，并把\n"
     "\"serial,address\" 追加到 FILE（否则为 setting.ini 中的 \"Mac\"）。打印机为设备路径\n"
     "或 CUPS 原始队列（否则为 setting.ini 中的 \"Device\"，再否则为 /dev/usb/lp0）。\n"
     "成功时显示序列号。\n",
     "Prints the next serial-number label for the docked ring on a Zebra label\n"
     "printer (EPL2) and appends \"serial,address\" to FILE (else setting.ini's\n"
     "\"Mac\"). The printer is a device path or a raw CUPS queue (else setting.ini's\n"
     "\"Device\", else /dev/usb/lp0). Prints the serial on success.\n"},
    {T::DoctorSummary, "检查充电座和服务正常工作所需的条件，并给出解决办法",
     "check what a working dock and service need, with fixes"},
    {T::DoctorDetails,
     "逐行检查：udev 找到的充电座（或 --port 指定的，否则为 setting.ini 中的 \"Dock\"）、\n"
     "当前用户能否打开其串口且没有其他程序占用、korvi 的 udev 规则及其对充电座的作用、\n"
     "ModemManager、Secret Service、数据文件夹，以及 setting.ini 中 \"Server\" 指定的服务。\n"
     "每行以结论开头（ok、FAIL、skip）；失败的检查会给出解决办法。不向戒指发送任何\n"
     "内容。\n"
     "没有失败时以 0 退出，否则以 1 退出。\n",
     "Checks, one line each, the docks udev knows (or the one --port names, else\n"
     "setting.ini's \"Dock\"), that this user may open their ports and no other\n"
     "program holds them, korvi's udev rule and its effect on the dock, ModemManager,\n"
     "the Secret Service, the data folder and the service of setting.ini's\n"
     "\"Server\". Each line starts with its verdict (ok, FAIL, skip); a failure\n"
     "names its fix. Sends nothing to the ring.\n"
     "Exits 0 when nothing failed, else 1.\n"},
    {T::ArchiveSummary, "列出已确认数据文件的本地存档",
     "list the local archive of confirmed data files"},
    {T::ArchiveDetails,
     "列出数据文件夹中的存档（archive/ADDRESS/DATE/）：每个设备每天一行，包括文件数\n"
     "和大小，最后是合计。存档为空时会说明。除非 setting.ini 中 [Archive] 的 \"Keep\"\n"
     "为 0，已确认的数据文件都会保存在那里。\n",
     "Lists the archive of the data folder (archive/ADDRESS/DATE/): a line per\n"
     "device and day with its file count and size, then the total. Says so when\n"
     "it is empty. Confirmed data files are kept there unless setting.ini's\n"
     "[Archive] \"Keep\" is 0.\n"},
    {T::ExportSummary, "把本地存档或 from..to 之间的日期写入一个 zip",
     "write the local archive, or the days from..to, to one zip"},
    {T::ExportDetails,
     "把存档中 from..to 之间（含两端；未指定时为全部）各天的文件写入 FILE.zip，每个\n"
     "条目名为 ADDRESS/DATE/NAME。zip 先写在 FILE.zip 旁边，最后再改名：FILE.zip\n"
     "要么完整，要么保持原样。日期不是 YYYY-MM-DD 时以 2 退出；没有匹配的文件时不写入\n"
     "任何文件，并以 1 退出。\n",
     "Writes the archive's files of the days from..to (both included; all when\n"
     "not given) to FILE.zip, each entry named ADDRESS/DATE/NAME. The zip is\n"
     "written beside FILE.zip and renamed at the end: FILE.zip is whole or as it\n"
     "was. A date that is not YYYY-MM-DD exits 2; when no file matches, nothing is\n"
     "written and it exits 1.\n"},
    {T::HistorySummary, "每天一行列出已记录的首页摘要（可导出为 CSV 或 JSON）",
     "list the recorded home summaries, a line per day (CSV or JSON too)"},
    {T::HistoryDetails,
     "korvi 每收到一份同步时间更新的首页摘要，就把它记录到数据文件夹的 history.db\n"
     "（每个账号各有一份历史）。本命令为当前登录账号每天列出一行（当天最新的摘要）：\n"
     "date、time、steps、water_percent、heart_rate_bpm、sleep_hours、mood、tip；服务\n"
     "给出的值不是数字时该列为空。--csv 写出带表头的 CSV（RFC 4180，UTF-8），--json\n"
     "每天写一行 JSON 对象（event \"day\"，列名相同，缺少的数字为 null）。--from 和\n"
     "--to（YYYY-MM-DD，含两端）限定日期；日期写错时以 2 退出。不需要充电座，也不\n"
     "联系服务。\n",
     "korvi records every home summary whose sync time is new in history.db of the\n"
     "data folder (one history per account). This lists the signed-in account's\n"
     "days, a line per day (its latest summary): date, time, steps, water_percent,\n"
     "heart_rate_bpm, sleep_hours, mood, tip; a figure the service did not send as\n"
     "a number is empty. --csv writes CSV with a header line (RFC 4180, UTF-8),\n"
     "--json a JSON object per day (event \"day\", the same names, null for a\n"
     "missing number). --from and --to (YYYY-MM-DD, both included) bound the days;\n"
     "a date written otherwise exits 2. Needs neither dock nor service.\n"},
    {T::JsonNotAvailable, "%1 不支持 --json", "--json is not available for %1"},
    // Failure lines
    {T::FixSeparator, "；解决办法：", "; fix: "},
    {T::RingFix,
     "解决办法：把戒指放好在充电座上，检查充电座的 USB 数据线后重试；"
     "'korvi-cli doctor' 可检查设置",
     "fix: seat the ring in the dock, check the dock's USB cable and try again; "
     "'korvi-cli doctor' checks the set-up"},
    {T::OpenFailed, "无法打开充电座串口 %1", "cannot open the dock's port %1"},
    {T::OpenFailedBecause, "无法打开充电座串口 %1（%2）", "cannot open the dock's port %1 (%2)"},
    {T::OpenFailedFix,
     "%1；解决办法：插入充电座，并用 --port 或 setting.ini 中的 \"Dock\" 指定它的串口"
     "（'korvi-cli find' 会显示找到的充电座）",
     "%1; fix: plug the dock in and name its port with --port or setting.ini's \"Dock\" "
     "('korvi-cli find' prints the dock found)"},
    {T::RingRefused, "戒指拒绝了请求", "the ring refused the request"},
    {T::DockSendFailed, "向充电座发送失败", "sending to the dock failed"},
    {T::RingNoAnswer, "戒指没有应答", "the ring did not answer"},
    {T::RingNoFlashMode, "戒指无法进入刷机模式", "the ring would not switch into flash mode"},
    {T::ImageDoesNotFit, "该固件文件不适用于这枚戒指", "the firmware image does not fit this ring"},
    {T::FirmwareNotConfirmed, "戒指没有确认写入的固件",
     "the ring did not confirm the written firmware"},
    {T::RingAnswerGarbled, "戒指的应答数据有误", "the ring's answer was garbled"},
    {T::RingFailed, "%2 上%1（结果 %3）；%4", "%1 on %2 (result %3); %4"},
    {T::FlashFailedFix,
     "解决办法：保持充电座连接，再次运行同样的 flash：停在引导程序中的戒指会被修复",
     "fix: keep the dock plugged in and run the same flash again: a ring left in its boot "
     "loader is repaired"},
    {T::NoRingAnswered, "%1 上没有戒指应答；%2（停在引导程序中的戒指需要 'korvi-cli flash IMAGE'）",
     "no ring answered on %1; %2 (a ring in its boot loader needs 'korvi-cli flash IMAGE')"},
    {T::NoDockFound,
     "未找到充电座；解决办法：插入充电座，或用 --port 指定它的串口（'korvi-cli doctor' "
     "可检查设置）",
     "no dock found; fix: plug the dock in, or name its port with --port ('korvi-cli doctor' "
     "checks the set-up)"},
    {T::NotSignedIn, "未登录；解决办法：先在 korvi 中登录一次",
     "not signed in; fix: sign in once in korvi"},
    {T::SessionTokenUnreachable,
     "%1 的登录保存在 Secret Service 中，但从这里无法访问它（%2）；解决办法：在桌面会话中运行，"
     "或把 DBUS_SESSION_BUS_ADDRESS 设为该会话的总线（通常是 unix:path=/run/user/%3/bus）",
     "the sign-in of %1 is kept in the Secret Service, which is not reachable from here (%2); "
     "fix: run this in the desktop session, or set DBUS_SESSION_BUS_ADDRESS to that session's "
     "bus (usually unix:path=/run/user/%3/bus)"},
    {T::SessionTokenLocked,
     "保存 %1 登录信息的密钥环已锁定；解决办法：在桌面的密钥管理器（Seahorse“密码和密钥”）中"
     "解锁它，或用 'secret-tool lookup folder %2' 触发解锁，或用该密钥环的密码重新登录桌面",
     "the keyring holding the sign-in of %1 is locked; fix: unlock it in the desktop's keyring "
     "manager (Seahorse \"Passwords and Keys\"), or with 'secret-tool lookup folder %2', or log "
     "in to the desktop again with the keyring's password"},
    {T::NoAnswer, "没有应答", "no answer"},
    {T::NoDataToUpload,
     "没有可上传的数据文件；解决办法：先用 'korvi-cli download' 或 'korvi-cli sync' "
     "拉取戒指的数据",
     "no data files to upload; fix: pull the ring's data first with 'korvi-cli download' or "
     "'korvi-cli sync'"},
    {T::SignInRefused, "服务拒绝了登录；解决办法：在 korvi 中重新登录；数据文件已保留",
     "the service refused the sign-in; fix: sign in again in korvi; the data files are kept"},
    {T::ServiceFailed, "对 %1 的服务的请求失败：%2；解决办法：%3；数据文件已保留",
     "the request to the service at %1 failed: %2; fix: %3; the data files are kept"},
    {T::ServiceTimedOutFix, "稍后重新运行；一直如此时，检查网络",
     "run again later; if it lasts, check the network"},
    {T::ServiceRedirectFix, "确认 setting.ini 中的 \"Server\" 是服务本身的地址",
     "make sure setting.ini's \"Server\" is the service's own address"},
    {T::ServiceStatusFix, "稍后重新运行；一直如此时，检查 setting.ini 中的 \"Server\"",
     "run again later; if it lasts, check setting.ini's \"Server\""},
    {T::ServiceUnusableFix, "稍后重新运行", "run again later"},
    {T::ServiceNetworkFix, "检查网络和 setting.ini 中的 \"Server\"，然后重新运行",
     "check the network and setting.ini's \"Server\", then run again"},
    {T::ServiceDidNotAnalyse, "%1 的服务没有分析数据；解决办法：稍后重新运行；数据文件已保留",
     "the service at %1 did not analyse the data; fix: run again later; the data files are "
     "kept"},
    {T::CannotWaitForSignals, "无法等待信号；解决办法：重新运行 watch",
     "cannot wait for signals; fix: run watch again"},
    {T::NotAnAlarm,
     "不是闹钟：%1（只接受 时.分.30.标志：时 0–23，分 0–59，第三个为 30，标志 0–255）",
     "not an alarm: %1 (only hour.minute.30.flags: hour 0-23, minute 0-59, the third 30, "
     "flags 0-255)"},
    {T::StoppedBySignal, "收到 %1，已停止；未完成的文件已删除",
     "stopped by %1; unfinished files were removed"},
    {T::StoppedOutputClosed, "输出已关闭，已停止；未完成的文件已删除",
     "stopped: the output was closed; unfinished files were removed"},
    {T::FlashFinishedBeforeStop,
     "升级期间收到 %1：升级已先完成（中途停止会让戒指停留在引导程序中）",
     "%1 came during the update, which was finished first (stopping it midway would leave the "
     "ring in its boot loader)"},
    {T::WaitingForOtherSync, "正在等待另一个同步结束...", "waiting for another sync to finish..."},
    {T::OtherSyncTooLong,
     "另一个程序（korvi、korvi-cli 或 watch）一直占用数据文件夹 "
     "%1，本次已放弃；解决办法：等它结束后再运行",
     "another program (korvi, korvi-cli or watch) held the data folder %1 too long, so this run "
     "gave up; fix: run again once it has finished"},
    {T::DataFolderNotLockable, "无法锁定数据文件夹 %1：%2；解决办法：让该文件夹可写",
     "cannot lock the data folder %1: %2; fix: make the folder writable"},
    {T::DataFolderNotLockableFix, "无法锁定数据文件夹 %1：%2；解决办法：%3",
     "cannot lock the data folder %1: %2; fix: %3"},
    {T::OwnedByOtherFix, "%1 属于 %2：用 'sudo chown -R %3 %1' 把它交还给 %3",
     "%1 belongs to %2: give it back to %3 with 'sudo chown -R %3 %1'"},
    {T::DataNotStored,
     "数据文件无法存放在 "
     "%1：%2；解决办法：腾出磁盘空间或让该文件夹可写，再同步一次（戒指保留着该文件）",
     "the data file cannot be stored in %1: %2; fix: free some disk space or make the folder "
     "writable, then sync again (the ring keeps the file)"},
    {T::DataNotPutAway,
     "服务已收到数据，但数据文件无法整理：%"
     "1；解决办法：腾出磁盘空间或让数据文件夹可写（这些文件不会再次发送）",
     "the service has the data, but the data files could not be put away: %1; fix: free some "
     "disk space or make the data folder writable (the files are not sent again)"},
    {T::DataNotSent, "数据文件未能上传：%1；解决办法：%2，再上传一次（这些文件仍在原处）",
     "data files could not be sent: %1; fix: %2, then upload again (the files stay where they "
     "are)"},
    {T::DataNotSentFix, "让当前用户能读写数据文件夹 %1 及其中的文件，或腾出磁盘空间",
     "let this user read and write the data folder %1 and its files, or free some disk space"},
    // Port access
    {T::PortDenied,
     "无法打开充电座串口 %1：当前用户没有权限；解决办法：%2；'korvi-cli doctor' 会检查以上各项",
     "cannot open the dock's port %1: permission denied for this user; fix: %2; 'korvi-cli "
     "doctor' checks all of this"},
    {T::PortFixInstallRule,
     "安装 korvi 的 udev 规则 60-korvi-dock.rules（korvi 软件包会安装它；从源码安装时把 "
     "resources/linux/60-korvi-dock.rules 复制到 /etc/udev/rules.d/），运行 'sudo udevadm "
     "control --reload-rules && sudo udevadm trigger' 后重新插拔充电座",
     "install korvi's udev rule 60-korvi-dock.rules (the korvi package does; from source copy "
     "resources/linux/60-korvi-dock.rules to /etc/udev/rules.d/), run 'sudo udevadm control "
     "--reload-rules && sudo udevadm trigger' and plug the dock in again"},
    {T::PortFixApplyRule,
     "korvi 的 udev 规则已安装，但尚未作用于该串口：运行 'sudo udevadm control --reload-rules "
     "&& sudo udevadm trigger' 后重新插拔充电座",
     "korvi's udev rule is installed but not yet applied to this port: run 'sudo udevadm "
     "control --reload-rules && sudo udevadm trigger' and plug the dock in again"},
    {T::PortFixOrJoinGroup, "%1，或运行 'sudo usermod -aG %2 %3' 后重新登录",
     "%1, or run 'sudo usermod -aG %2 %3' and log in again"},
    {T::PortBusy,
     "无法打开充电座串口 %1：被其他程序占用%2；解决办法：关闭该程序（串口终端、另一个 korvi、"
     "ModemManager 等）后重试",
     "cannot open the dock's port %1: another program holds it%2; fix: close that program (a "
     "serial terminal, another korvi, ModemManager), then try again"},
    {T::PortHolder, "进程 %1", "process %1"},
    {T::PortHolderNamed, "进程 %1，%2", "process %1, %2"},
    {T::PortHolders, "（%1）", " (%1)"},
    {T::ListSeparator, "；", "; "},
    // The dock's commands
    {T::NoDock, "未找到充电座", "no dock"},
    {T::StoppedStrayTransfer, "已停止上次运行遗留的传输",
     "stopped a transfer an earlier run left going"},
    {T::CheckingMode, "正在检查戒指的模式", "checking the ring's mode"},
    {T::Repairing, "正在修复：戒指停在引导程序中", "repairing: the ring is in its boot loader"},
    {T::InFlashMode, "戒指已进入刷机模式", "the ring is in flash mode"},
    {T::WritingBlocks, "正在写入 %1 个数据块", "writing %1 blocks"},
    {T::Verifying, "正在校验", "verifying"},
    {T::Restarting, "正在重启戒指", "restarting"},
    {T::ImageNotLoaded, "没有载入固件文件", "no firmware image loaded"},
    {T::ImageUnusable, "无法使用固件文件 %1：文件不存在、无法读取，或比文件头所写的短",
     "cannot use the firmware image %1: missing, unreadable, or shorter than its header says"},
    {T::ImageNotApplication, "不是应用程序固件：%1", "not an application image: %1"},
    {T::ImageNoWholeBlock, "固件文件中没有一个完整的数据块：%1",
     "the firmware image holds no whole block: %1"},
    {T::ImageTooLarge, "固件文件 %1 比完整的固件（262144 字节）还大",
     "the firmware image %1 is larger than a whole image (262144 bytes)"},
    {T::FlashNoRing, "%1 上的充电座里没有戒指：请将设备放入充电座，再运行同样的 flash",
     "no ring in the dock on %1: put the ring in the dock and run the same flash again"},
    {T::FlashDowngrade,
     "固件文件的版本 %1 低于戒指固件的版本 %2：确要降级，请加上 --allow-downgrade",
     "the image's version %1 is older than the ring's firmware %2: add --allow-downgrade to "
     "flash it all the same"},
    {T::FlashDockDisconnected, "升级时充电座被断开；请插好充电座，再运行同样的 flash 以修复戒指",
     "the dock was disconnected during the update; plug it in and run the same flash again to "
     "repair the ring"},
    {T::FlashRestartedOtherVersion,
     "戒指重启后运行的是版本 %1，不是固件文件的版本 %2：这次升级没有生效；请把戒指留在充电座中，"
     "再运行同样的 flash",
     "the ring restarted into version %1, not the image's version %2: the update did not take; "
     "leave the ring in the dock and run the same flash again"},
    {T::FlashRestartedInBootLoader,
     "%1 上的戒指重启后仍停在引导程序中，新固件没有启动；请把戒指留在充电座中，再运行同样的 "
     "flash：引导程序会重新接收固件",
     "the ring on %1 is still in its boot loader after the restart: the new firmware did not "
     "start; leave the ring in the dock and run the same flash again: the boot loader takes it"},
    {T::FlashRestartNoVersion,
     "%1 上的戒指重启后没有告知它运行的固件版本，无法确认升级已生效；请把戒指留在充电座中，"
     "再运行同样的 flash",
     "the ring on %1 did not tell which firmware it runs after the restart, so the update is not "
     "confirmed; leave the ring in the dock and run the same flash again"},
    // label
    {T::NoRecordFile,
     "没有记录文件：请用 --export 指定，或在 setting.ini 的 [Setting] 节中设置 \"Mac\"",
     "no record file: name one with --export, or set \"Mac\" in the [Setting] section of "
     "setting.ini"},
    {T::LabelNoDock, "未找到充电座（请插入充电座，或用 --port 指定它的串口）",
     "no dock found (plug it in, or name its port with --port)"},
    {T::LabelPrintFailed, "在 %1 上打印失败：%2；编号 %3 已用掉，没有写入记录行",
     "printing on %1 failed: %2; number %3 is used and no record line was written"},
    {T::LabelRecordNotWritten, "标签已打印，但 %1", "the label was printed, but %1"},
    // Progress
    {T::ProgressDownload, "下载", "download"},
    {T::ProgressUpload, "上传", "upload"},
    {T::ProgressFlash, "刷机", "flash"},
    {T::TimeLeft, "剩余 %1", "%1 left"},
    // watch
    {T::WatchWaiting, "正在等待充电座", "waiting for the dock"},
    {T::WatchDockAt, "充电座位于 %1", "dock at %1"},
    {T::WatchNoRing, "充电座中没有戒指", "no ring in the dock"},
    {T::WatchSyncing, "正在同步", "syncing"},
    {T::WatchSynced, "同步完成", "synced"},
    {T::WatchSyncFailed, "同步失败：%1", "sync failed: %1"},
    {T::WatchRetrying, "正在重新上传保留的数据文件", "uploading the kept data files again"},
    {T::WatchUploaded, "上传完成", "uploaded"},
    {T::WatchNothingLeft, "没有需要上传的数据", "nothing left to upload"},
    {T::WatchUploadFailed, "上传失败：%1", "upload failed: %1"},
    {T::WatchDockRemoved, "充电座已拔出", "dock removed"},
    // archive and export
    {T::OneFile, "1 个文件", "1 file"},
    {T::ManyFiles, "%1 个文件", "%1 files"},
    {T::ArchiveEmpty, "存档为空（%1）", "the archive is empty (%1)"},
    {T::ArchiveTotal, "合计  %1  %2  位于 %3", "total  %1  %2  in %3"},
    {T::NotADate, "%1 \"%2\" 不是日期：请写成 YYYY-MM-DD，例如 2026-03-14",
     "%1 \"%2\" is not a date: write it as YYYY-MM-DD, e.g. 2026-03-14"},
    {T::Exported, "%1：%2", "%1: %2"},
    {T::NothingToExport, "存档中没有文件；没有写入任何文件（korvi-cli archive 会列出存档的日期）",
     "nothing in the archive; no file written (korvi-cli archive lists its days)"},
    {T::NothingToExportDays,
     "存档中没有%1的文件；没有写入任何文件（korvi-cli archive 会列出存档的日期）",
     "nothing in the archive%1; no file written (korvi-cli archive lists its days)"},
    {T::DaysFromTo, "从 %1 到 %2", " from %1 to %2"},
    {T::DaysFrom, "从 %1 起", " from %1"},
    {T::DaysTo, "到 %1 为止", " to %1"},
    {T::ExportNotWritten, "%1；没有写入 %2", "%1; %2 was not written"},
    // history
    {T::HistoryHeader, "日期  时间  步数  水份(%)  心率(bpm)  睡眠(小时)  情绪  提示",
     "date  time  steps  water(%)  heart(bpm)  sleep(h)  mood  tip"},
    {T::HistoryEmpty, "还没有记录%1的首页摘要（每次数据分析后都会记录一份）",
     "no home summary recorded%1 yet (one is recorded after every analysis)"},
    {T::HistoryNotSignedIn, "没有登录：历史属于登录的账号；解决办法：在 korvi 中登录",
     "nobody is signed in: the history is the signed-in account's; fix: sign in in korvi"},
    {T::HistoryUnreadable, "无法读取历史：%1", "cannot read the history: %1"},
    {T::HistoryUnreadableFix, "无法读取历史：%1；解决办法：%2",
     "cannot read the history: %1; fix: %2"},
    {T::HistoryNotWritten, "无法写出历史：%1", "cannot write the history: %1"},
    {T::HistoryBusy,
     "无法读取历史：另一个 korvi 程序正在写入 %1；解决办法：等它写完，或关闭其他 korvi 程序后重试",
     "cannot read the history: another korvi program is writing %1; fix: wait until it is done, "
     "or close the other korvi programs, and try again"},
    {T::HistoryBroken,
     "无法读取历史：%1 不是可用的数据库（%2）；解决办法：用 'mv %1 %1.broken' 把它移开，"
     "下次同步会新建历史并写入保留的摘要",
     "cannot read the history: %1 is not a usable database (%2); fix: move it aside with "
     "'mv %1 %1.broken': the next sync begins a new history and writes the summaries kept for it"},
    {T::HistoryNewer, "无法读取历史：%1；解决办法：更新 korvi",
     "cannot read the history: %1; fix: update korvi"},
    {T::HistoryChmodFix, "用 'chmod %2 %1' 让本用户可以使用它",
     "let this user use it with 'chmod %2 %1'"},
    {T::HistoryKeptNotice, "还有 %1 份已获取的首页摘要未写入历史：%2",
     "%1 fetched summaries are not in the history yet: %2"},
    // doctor: the subjects of its checks
    {T::SubjectDock, "充电座", "dock"},
    {T::SubjectPortAccess, "串口权限", "port access"},
    {T::SubjectPortInUse, "串口占用", "port in use"},
    {T::SubjectUdevRule, "udev 规则", "udev rule"},
    {T::SubjectUdevRuleApplied, "udev 规则生效", "udev rule applied"},
    {T::SubjectModemManager, "ModemManager", "ModemManager"},
    {T::SubjectSecretService, "Secret Service", "Secret Service"},
    {T::SubjectDataFolder, "数据文件夹", "data folder"},
    {T::SubjectServer, "服务器", "server"},
    {T::SubjectSeparator, "：", ": "},
    // doctor: findings and fixes
    {T::ReloadRules,
     "`sudo udevadm control --reload-rules && sudo udevadm trigger`，再重新插拔充电座",
     "`sudo udevadm control --reload-rules && sudo udevadm trigger`, then plug the dock in "
     "again"},
    {T::NoDockToCheck, "没有可检查的充电座", "no dock to check"},
    {T::DockFoundByUdev, "%1（USB 10c4:ea60）", "%1 (USB 10c4:ea60)"},
    {T::DockNamed, "%1（%2）", "%1 (%2)"},
    {T::NamedByOption, "--port", "--port"},
    {T::NamedBySetting, "%1 中的 \"Dock\"", "\"Dock\" in %1"},
    {T::NamedDockMissing, "%1 指定的 %2 不存在", "%1 names %2, which does not exist"},
    {T::NamedDockMissingFix, "插入充电座，或更正或删除 %1",
     "plug the dock in, or correct or remove %1"},
    {T::NoUsbDock, "未找到 USB 充电座（10c4:ea60）", "no USB dock (10c4:ea60) found"},
    {T::NoUsbDockFix,
     "插入充电座；检查 `lsusb` 是否列出 10c4:ea60，否则换一根数据线或另一个 USB 接口",
     "plug the dock in; check that `lsusb` lists 10c4:ea60, else try another cable or USB "
     "port"},
    {T::PortMissingFix, "重新插拔充电座", "plug the dock in again"},
    {T::PortOpens, "%1 可以读写打开", "%1 opens for reading and writing"},
    {T::PortOpensAsRoot, "（以 root 身份运行，可以打开任何串口）",
     " (as root, who may open every port)"},
    {T::PortNotOpen, "%1：%2 无权以读写方式打开它（%3）",
     "%1: %2 may not open it for reading and writing (%3)"},
    {T::PortHeldBy, "%1 被 %2 占用", "%1 is held by %2"},
    {T::PortHeldByFix, "结束该程序（korvi 需要独占该串口）",
     "end that program (korvi needs the port to itself)"},
    {T::PortUsedByKorvi, "%1 正由 %2 使用", "%1 is in use by %2"},
    {T::PortFree, "%1 空闲", "%1 is free"},
    {T::HolderPid, "%1（pid %2）", "%1 (pid %2)"},
    {T::InstallRule, "安装 korvi 软件包，或把其中的 %1 复制到 /etc/udev/rules.d/；然后运行 %2",
     "install korvi's package, or copy its %1 to /etc/udev/rules.d/; then run %2"},
    {T::RuleGivesAccess, "%1 把充电座串口交给当前座席的用户",
     "%1 gives the dock's port to the user at the seat"},
    {T::RuleWithoutAccess, "%1 匹配充电座，但没有设置 TAG+=\"uaccess\"",
     "%1 matches the dock but tags it no TAG+=\"uaccess\""},
    {T::NoRuleFile, "没有为 10c4:ea60 设置 \"uaccess\" 标签的规则文件",
     "no rules file for 10c4:ea60 tags the dock \"uaccess\""},
    {T::MissingMmIgnore, "ID_MM_DEVICE_IGNORE=1", "ID_MM_DEVICE_IGNORE=1"},
    {T::MissingUaccess, "\"uaccess\" 标签", "the \"uaccess\" tag"},
    {T::MissingBoth, "%1 和 %2", "%1 and %2"},
    {T::RuleApplied, "%1 已有 ID_MM_DEVICE_IGNORE=1 和 \"uaccess\" 标签",
     "%1 has ID_MM_DEVICE_IGNORE=1 and the \"uaccess\" tag"},
    {T::RuleNotApplied, "%1 缺少 %2", "%1 lacks %2"},
    {T::RunReload, "运行 %1", "run %1"},
    {T::NoUsbDockPlugged, "没有插入 USB 充电座", "no USB dock plugged in"},
    {T::ModemManagerNotRunning, "未运行", "not running"},
    {T::ModemManagerRunning, "正在运行（pid %1）", "running (pid %1)"},
    {T::ModemManagerFix,
     "安装 korvi 的 udev 规则（它为充电座设置 ID_MM_DEVICE_IGNORE=1）；然后运行 %1",
     "install korvi's udev rule (it sets ID_MM_DEVICE_IGNORE=1 on the dock); then run %1"},
    {T::ModemManagerGarbles,
     "%1，而 %2 缺少 ID_MM_DEVICE_IGNORE=1：它对串口的探测会打乱戒指最先发来的字节",
     "%1 and %2 lacks ID_MM_DEVICE_IGNORE=1: its probe of the port garbles the ring's first "
     "bytes"},
    {T::ModemManagerLeavesDock, "%1；充电座已标记为不受它干扰",
     "%1; the dock is marked for it to leave alone"},
    {T::ModemManagerRuleMarks, "%1；已安装的 udev 规则把充电座标记为不受它干扰",
     "%1; the installed udev rule marks the dock for it to leave alone"},
    {T::ModemManagerNoRule, "%1，且没有 udev 规则把充电座标记为不受它干扰",
     "%1 and no udev rule marks the dock for it to leave alone"},
    {T::SecretServiceNoSignIn, "可以访问；尚未保存登录信息", "reachable; no sign-in stored yet"},
    {T::SecretServiceSignedIn, "可以访问；已保存登录信息", "reachable; a sign-in is stored"},
    {T::SecretServiceLocked, "已锁定：登录信息已保存，但保存它的密钥环已锁定",
     "locked: a sign-in is stored, but the keyring holding it is locked"},
    {T::SecretServiceLockedFix,
     "在桌面的密钥管理器（Seahorse“密码和密钥”）中解锁该密钥环，或用该密钥环的密码重新登录桌面；"
     "korvi 启动时也会提出解锁",
     "unlock the keyring in the desktop's keyring manager (Seahorse \"Passwords and Keys\"), or "
     "log in to the desktop again with the keyring's password; korvi offers to unlock it when it "
     "starts"},
    {T::SecretServiceUnreachable, "无法访问（%1）：登录只能保留到本次运行结束",
     "not reachable (%1): the sign-in would last for one run only"},
    {T::SecretServiceFix,
     "在桌面会话中运行 Secret Service（GNOME Keyring，或开启了 Secret Service 的 "
     "KWallet），并在该会话的 D-Bus 中启动 korvi",
     "run a Secret Service in the desktop session (GNOME Keyring, or KWallet with its Secret "
     "Service on) and start korvi in that session's D-Bus"},
    {T::FolderWritable, "%1 可写", "%1 is writable"},
    {T::FolderCreatable, "%1 尚不存在；korvi 首次运行时会创建它（权限 0700）",
     "%1 does not exist yet; korvi makes it (mode 0700) when it first runs"},
    {T::FolderNotWritable, "%1 不可写（%2：%3）", "%1 is not writable (%2: %3)"},
    {T::FolderNotWritableFix, "让 %1 成为 %2 可写的文件夹，或把 XDG_DATA_HOME 设为这样的文件夹",
     "make %1 a folder %2 can write, or set XDG_DATA_HOME to one"},
    {T::SettingsFilesReadable, "%1 中的 setting.ini 和 session.ini 可以读取",
     "setting.ini and session.ini in %1 can be read"},
    {T::SettingsFileUnreadable, "无法读取 %1：%2", "cannot read %1: %2"},
    {T::SettingsFileFix, "删除 %1 或让它成为可读的文件；korvi 会重新写一个",
     "remove %1 or make it a readable file; korvi writes a new one"},
    {T::ServerDefault, "（默认）", " (the default)"},
    {T::ServerFromSetting, "（%1 中的 \"Server\"）", " (\"Server\" in %1)"},
    {T::ServerAnswered, "%1%2 已应答（HTTP %3）", "%1%2 answered (HTTP %3)"},
    {T::ServerNotReachable, "%1%2 出错：%3", "%1%2 failed: %3"},
    {T::ServerBadAddressFix, "把 %1 中的 \"Server\" 设为服务的 http:// 或 https:// 地址",
     "set \"Server\" in %1 to the service's http:// or https:// address"},
    {T::ServerNameFix, "检查地址（%1 中的 \"Server\"）、网络连接和 DNS",
     "check the address (\"Server\" in %1), the network connection and DNS"},
    {T::ServerTlsFix, "检查本机的时钟和 CA 证书（软件包 ca-certificates）",
     "check this computer's clock and its CA certificates (package ca-certificates)"},
    {T::ServerNoAnswerFix, "服务或网络太慢或已中断：请稍后重试",
     "the service or the network is slow or down: try again later"},
    {T::ServerOtherFix,
     "检查网络连接、防火墙或代理，以及服务是否在该地址运行（%1 中的 \"Server\"）",
     "check the network connection, a firewall or proxy, and that the service runs at that "
     "address (\"Server\" in %1)"},
    {T::ServerFailingFix, "服务在应答，但出错了：请稍后重试；一直如此时，服务出了故障",
     "the service answers, but with an error: try again later; if it lasts, the service is "
     "down"},
    {T::ServerRedirectFix, "把 %1 中的 \"Server\" 设为服务本身的地址：这个地址把请求转到了别处",
     "set \"Server\" in %1 to the service's own address: this one sends requests elsewhere"},
};

// Proves at compile time that the table can be indexed by id. It needs two tests: the loop finds
// rows that are out of place, and the return line finds a table of the wrong length. If the first
// two rows were swapped, row 0 would hold OptionsHeading, whose value is 1, and the loop would
// answer false at once. A row left out in the middle makes the next row's id one larger than its
// index; a row entered twice makes the second copy's id one smaller than its index. It can read
// the rows during compilation because kTexts is constexpr.
constexpr bool InOrder() {
    // Each index is compared with the id's underlying value, so this relies on the ids counting up
    // from 0 in steps of one. An explicit value that left a gap in the enumeration would fail here
    // even if the rows stood in the right sequence, which is right, since a lookup would then miss
    // its row.
    for (size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<size_t>(kTexts[i].id) != i) return false;
    // The loop alone would accept a table whose last rows are missing, because the rows that
    // remain still match their indexes. With the last two rows gone, the last id's value plus 1 is
    // two more than the size, and this comparison fails. The id named here must be the last of the
    // enumeration. When a new id is added at the end, put its name here together with its row: as
    // long as the former last id is named, a forgotten row for the new one goes unnoticed, and
    // CliTextIn would index past the table.
    return static_cast<size_t>(CliTextId::ServerRedirectFix) + 1 == std::size(kTexts);
}
// Stops the build when a row is missing, doubled or misplaced, which is why CliTextIn can do
// without a search or a range check at run time. It has to come after InOrder's body, as a
// constexpr function can be evaluated at compile time only once it is defined. It vouches for
// order and number alone: an empty wording, or a marker present in one language and missing in the
// other, passes it and has to be caught by reading the rows.
static_assert(InOrder(), "every CliTextId has its row, in order");

} // namespace

// Takes the language from the caller, so one id can be had in both languages in the same run
// whatever the program itself is set to. Markers come back unfilled: ManyFiles gives "%1 files" as
// it stands. The result is a string of its own, so a caller may change it or keep it; one who only
// wants its c_str() must use that pointer before the temporary string ends, as the printf calls of
// the archive commands do by taking it inside the call.
std::string CliTextIn(CliTextId id, Language language) {
    // The id must be one of the enumeration's own values. The first, UsageLine, reads row 0, and
    // ServerRedirectFix reads the last row, at the size minus 1. A number cast to CliTextId is not
    // checked here: one equal to CliTextCount() is already one past the end. The reference only
    // saves copying the row; the table lives as long as the program.
    const Entry& entry = kTexts[static_cast<size_t>(id)];
    // English is the fallback: a language added to the enumeration later would show English until
    // it got a column in Entry and a case here. Both branches are plain character pointers and
    // become a std::string on return, with the length counted up to the terminating null. That
    // length is in bytes, and a Chinese text has more bytes than characters, so it is no measure
    // for lining up columns.
    return language == Language::Chinese ? entry.chinese : entry.english;
}

// Asks for the program's language on each call and stores nothing, so a text fetched after a
// change of language comes in the new one, while strings fetched earlier stay as they were. Use it
// for texts without markers, such as OneFile or NothingToExport; one with markers would show them
// to the user. The result must not be used as a printf format: HistoryHeader contains "(%)", and a
// leftover %1 would also be read as a conversion. Print it through "%s" or fputs, as the archive
// commands do.
std::string CliText(CliTextId id) {
    return CliTextIn(id, ProgramLanguage());
}

// Arguments count from 1 in the order given: ArchiveTotal with {"4 files", SIZE, FOLDER} gives
// "total  4 files  SIZE  in FOLDER". A marker may occur more than once, as in OwnedByOtherFix: {D,
// root, u} gives "D belongs to root: give it back to u with 'sudo chown -R u D'". Arguments are
// often texts of this table themselves, built first and passed in, as the archive commands do with
// the file count. The number of arguments is not compared with the text's markers here, so adding
// a marker to a row means adding an argument at each call that uses the row.
std::string FormatCliText(CliTextId id, std::initializer_list<std::string> args) {
    // The template comes through CliText, so filled and plain texts follow the same language
    // setting, and pieces fetched just before match the sentence they go into. The strings in args
    // belong to the caller's expression and last until it ends, long enough for this call; the
    // list itself must not be kept for later use.
    return FillMarkers(CliText(id), args);
}

// Lets code outside this file go through all the texts, since the table itself is hidden in the
// unnamed namespace. The valid ids are the values from 0 up to this count minus 1, each cast to
// CliTextId; together with CliTextIn that reaches both languages of each row. The count itself is
// not a valid id.
size_t CliTextCount() {
    // Taken from the array, so it follows when a row is added or removed. Because of the
    // compile-time check it also equals the value of the last id plus 1, which is what allows a
    // count of rows to serve as the bound for ids.
    return std::size(kTexts);
}

} // namespace korvi
