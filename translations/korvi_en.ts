<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>FirmwareDialog</name>
    <message>
        <source>升级固件</source>
        <translation>Update firmware</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <source>当前版本:  </source>
        <translation>Current version:  </translation>
    </message>
    <message>
        <source>目标版本:  </source>
        <translation>Target version:  </translation>
    </message>
    <message>
        <source>目录:  </source>
        <translation>Folder:  </translation>
    </message>
    <message>
        <source>固件文件</source>
        <translation>Firmware file</translation>
    </message>
    <message>
        <source>选择固件文件</source>
        <translation>Choose a firmware file</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>升级进度</source>
        <translation>Update progress</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>HtmlDialog</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <source>网页</source>
        <translation>Web page</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <source>登录页面</source>
        <translation>Sign-in page</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Main_dlg</name>
    <message>
        <source>头像</source>
        <translation>Profile picture</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>换肤</source>
        <translation>Change skin</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>重新载入当前页面</source>
        <translation>Reload the current page</translation>
    </message>
    <message>
        <source>⟳</source>
        <translation>⟳</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>–</source>
        <translation>–</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>退出 korvi</source>
        <translation>Quit korvi</translation>
    </message>
    <message>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>健康</source>
        <translation>Health</translation>
    </message>
    <message>
        <source>运动</source>
        <translation>Activity</translation>
    </message>
    <message>
        <source>我的</source>
        <translation>Me</translation>
    </message>
    <message>
        <source>正在同步......</source>
        <translation>Syncing......</translation>
    </message>
    <message>
        <source>同步进度</source>
        <translation>Sync progress</translation>
    </message>
    <message>
        <source>同步戒指的时间、闹钟和数据，并上传分析</source>
        <translation>Sets the ring&apos;s time and alarms, pulls its data and uploads it for analysis</translation>
    </message>
    <message>
        <source>同步</source>
        <translation>Sync</translation>
    </message>
    <message>
        <source>为戒指打印串号标签</source>
        <translation>Print a serial-number label for the ring</translation>
    </message>
    <message>
        <source>打印串号</source>
        <translation>Print serial</translation>
    </message>
    <message>
        <source>请先登录哦！</source>
        <translation>Please sign in first!</translation>
    </message>
    <message>
        <source>步数</source>
        <translation>Steps</translation>
    </message>
    <message>
        <source>记录每天运动量</source>
        <translation>Your daily activity</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>步</source>
        <translation>steps</translation>
    </message>
    <message>
        <source>水份</source>
        <translation>Hydration</translation>
    </message>
    <message>
        <source>24小时水份趋势</source>
        <translation>24-hour hydration trend</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>心率</source>
        <translation>Heart rate</translation>
    </message>
    <message>
        <source>记下你心动瞬间</source>
        <translation>Every heartbeat that moved you</translation>
    </message>
    <message>
        <source>bpm</source>
        <translation>bpm</translation>
    </message>
    <message>
        <source>睡眠</source>
        <translation>Sleep</translation>
    </message>
    <message>
        <source>记录你所有美梦</source>
        <translation>All your sweet dreams</translation>
    </message>
    <message>
        <source>小时</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>情绪</source>
        <translation>Mood</translation>
    </message>
    <message>
        <source>记下情绪波动</source>
        <translation>Your ups and downs</translation>
    </message>
    <message>
        <source>暂无</source>
        <translation>None yet</translation>
    </message>
    <message>
        <source>用户信息</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>身高</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>厘米</source>
        <translation>centimetres</translation>
    </message>
    <message>
        <source>(cm)</source>
        <translation>(cm)</translation>
    </message>
    <message>
        <source>体重</source>
        <translation>Weight</translation>
    </message>
    <message>
        <source>公斤</source>
        <translation>kilograms</translation>
    </message>
    <message>
        <source>(kg)</source>
        <translation>(kg)</translation>
    </message>
    <message>
        <source>出生年月</source>
        <translation>Birth year</translation>
    </message>
    <message>
        <source>性别</source>
        <translation>Gender</translation>
    </message>
    <message>
        <source>闹钟</source>
        <translation>Alarms</translation>
    </message>
    <message>
        <source>闹钟1 小时</source>
        <translation>Alarm 1 hour</translation>
    </message>
    <message>
        <source>：</source>
        <translation>:</translation>
    </message>
    <message>
        <source>闹钟1 分钟</source>
        <translation>Alarm 1 minute</translation>
    </message>
    <message>
        <source>闹钟1 开关</source>
        <translation>Alarm 1 on/off</translation>
    </message>
    <message>
        <source>闹钟开关</source>
        <translation>Alarm on/off</translation>
    </message>
    <message>
        <source>闹钟1 周一</source>
        <translation>Alarm 1 Monday</translation>
    </message>
    <message>
        <source>周一</source>
        <translation>Mo</translation>
    </message>
    <message>
        <source>闹钟1 周二</source>
        <translation>Alarm 1 Tuesday</translation>
    </message>
    <message>
        <source>周二</source>
        <translation>Tu</translation>
    </message>
    <message>
        <source>闹钟1 周三</source>
        <translation>Alarm 1 Wednesday</translation>
    </message>
    <message>
        <source>周三</source>
        <translation>We</translation>
    </message>
    <message>
        <source>闹钟1 周四</source>
        <translation>Alarm 1 Thursday</translation>
    </message>
    <message>
        <source>周四</source>
        <translation>Th</translation>
    </message>
    <message>
        <source>闹钟1 周五</source>
        <translation>Alarm 1 Friday</translation>
    </message>
    <message>
        <source>周五</source>
        <translation>Fr</translation>
    </message>
    <message>
        <source>闹钟1 周六</source>
        <translation>Alarm 1 Saturday</translation>
    </message>
    <message>
        <source>周六</source>
        <translation>Sa</translation>
    </message>
    <message>
        <source>闹钟1 周日</source>
        <translation>Alarm 1 Sunday</translation>
    </message>
    <message>
        <source>周日</source>
        <translation>Su</translation>
    </message>
    <message>
        <source>闹钟2 小时</source>
        <translation>Alarm 2 hour</translation>
    </message>
    <message>
        <source>闹钟2 分钟</source>
        <translation>Alarm 2 minute</translation>
    </message>
    <message>
        <source>闹钟2 开关</source>
        <translation>Alarm 2 on/off</translation>
    </message>
    <message>
        <source>闹钟2 周一</source>
        <translation>Alarm 2 Monday</translation>
    </message>
    <message>
        <source>闹钟2 周二</source>
        <translation>Alarm 2 Tuesday</translation>
    </message>
    <message>
        <source>闹钟2 周三</source>
        <translation>Alarm 2 Wednesday</translation>
    </message>
    <message>
        <source>闹钟2 周四</source>
        <translation>Alarm 2 Thursday</translation>
    </message>
    <message>
        <source>闹钟2 周五</source>
        <translation>Alarm 2 Friday</translation>
    </message>
    <message>
        <source>闹钟2 周六</source>
        <translation>Alarm 2 Saturday</translation>
    </message>
    <message>
        <source>闹钟2 周日</source>
        <translation>Alarm 2 Sunday</translation>
    </message>
    <message>
        <source>闹钟3 小时</source>
        <translation>Alarm 3 hour</translation>
    </message>
    <message>
        <source>闹钟3 分钟</source>
        <translation>Alarm 3 minute</translation>
    </message>
    <message>
        <source>闹钟3 开关</source>
        <translation>Alarm 3 on/off</translation>
    </message>
    <message>
        <source>闹钟3 周一</source>
        <translation>Alarm 3 Monday</translation>
    </message>
    <message>
        <source>闹钟3 周二</source>
        <translation>Alarm 3 Tuesday</translation>
    </message>
    <message>
        <source>闹钟3 周三</source>
        <translation>Alarm 3 Wednesday</translation>
    </message>
    <message>
        <source>闹钟3 周四</source>
        <translation>Alarm 3 Thursday</translation>
    </message>
    <message>
        <source>闹钟3 周五</source>
        <translation>Alarm 3 Friday</translation>
    </message>
    <message>
        <source>闹钟3 周六</source>
        <translation>Alarm 3 Saturday</translation>
    </message>
    <message>
        <source>闹钟3 周日</source>
        <translation>Alarm 3 Sunday</translation>
    </message>
    <message>
        <source>本地存档</source>
        <translation>Local archive</translation>
    </message>
    <message>
        <source>保存本地存档</source>
        <translation>Keep a local archive</translation>
    </message>
    <message>
        <source>分析完成的数据文件删除前先保存一份到数据目录的 archive 文件夹</source>
        <translation>Before an analysed data file is deleted, a copy goes to the archive folder in the data folder</translation>
    </message>
    <message>
        <source>本地存档：0 B</source>
        <translation>Local archive: 0 B</translation>
    </message>
    <message>
        <source>插入充电座后自动同步</source>
        <translation>Sync when the dock is plugged in</translation>
    </message>
    <message>
        <source>充电座连同戒指一插入就开始同步，每次插入一次</source>
        <translation>A sync starts as soon as the dock is plugged in with the ring, once per plug-in</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>界面语言；重新启动 korvi 后生效</source>
        <translation>The window&apos;s language; takes effect when korvi starts again</translation>
    </message>
    <message>
        <source>重新启动后生效</source>
        <translation>takes effect after a restart</translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>初始化戒指</source>
        <translation>Initialise ring</translation>
    </message>
    <message>
        <source>升级固件</source>
        <translation>Update firmware</translation>
    </message>
    <message>
        <source>打开详情页面</source>
        <translation>Opens the page with the details</translation>
    </message>
    <message>
        <source>健康建议</source>
        <translation>Health tip</translation>
    </message>
    <message>
        <source>历史</source>
        <translation>History</translation>
    </message>
    <message>
        <source>7 天</source>
        <translation>7 days</translation>
    </message>
    <message>
        <source>最近 7 天</source>
        <translation>The last 7 days</translation>
    </message>
    <message>
        <source>30 天</source>
        <translation>30 days</translation>
    </message>
    <message>
        <source>最近 30 天</source>
        <translation>The last 30 days</translation>
    </message>
    <message>
        <source>365 天</source>
        <translation>365 days</translation>
    </message>
    <message>
        <source>最近 365 天</source>
        <translation>The last 365 days</translation>
    </message>
    <message>
        <source>表格</source>
        <translation>Table</translation>
    </message>
    <message>
        <source>以表格显示</source>
        <translation>Show as a table</translation>
    </message>
    <message>
        <source>以表格显示同样的数字</source>
        <translation>The same figures as a table</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>把显示的日期写入一个 CSV 文件</source>
        <translation>Write the days shown to a CSV file</translation>
    </message>
    <message>
        <source>这段时间还没有记录：每次数据分析后，korvi 都会记下当天的摘要。</source>
        <translation>Nothing recorded in these days yet: after every analysis, korvi keeps that day&apos;s summary here.</translation>
    </message>
    <message>
        <source>历史表格</source>
        <translation>History table</translation>
    </message>
</context>
<context>
    <name>MessageBoxDialog</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MessageBoxDialog2</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>×</source>
        <translation>×</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SettingPage</name>
    <message>
        <source>男</source>
        <translation>Male</translation>
    </message>
    <message>
        <source>女</source>
        <translation>Female</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System language</translation>
    </message>
    <message>
        <source>本地存档：%1</source>
        <translation>Local archive: %1</translation>
    </message>
</context>
</TS>
