// The main window on the offscreen platform, against the ring simulator and
// the stand-in service.
#include "app/single_instance.h"
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "mainwnd/firmware_dialog.h"
#include "mainwnd/main_window.h"
#include "platform/ini_file.h"
#include "shell/log_file.h"
#include "shell/task_queue.h"
#include "shell/text.h"
#include "ui/message_dialog.h"
#include "web/web_engine.h"
#include "web/web_page_dialog.h"
#include "web/web_view.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

using namespace korvi;
namespace fs = std::filesystem;

using namespace window_test;

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // No keyring here: the plain token of session.ini is the session.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }

    void startsWithAnEmptyDataFolder() {
        DataFolder data;
        std::ofstream(data.Folder() + "home.dat") << R"({"success":"true"})";
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        QCOMPARE(w.CurrentPage(), 0);
        QVERIFY(w.AccountSession().IsKnown());
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(!fs::exists(data.Folder() + "home.dat")); // nobody logged in
        QVERIFY(Visible(w, "btn_login"));
        QVERIFY(!Visible(w, "User_Info"));
        QVERIFY(!Visible(w, "btn_logout"));
        QVERIFY(w.Form().Find<QAbstractButton>("TabHome")->isChecked());
        QCOMPARE(Text(w, "cell1_title"), QString("步数"));
        QCOMPARE(Text(w, "cell1_unit"), QString("步"));
        QCOMPARE(Text(w, "cell2_unit"), QString("%"));
        QCOMPARE(Text(w, "cell4_unit"), QString("小时"));
        QCOMPARE(Text(w, "cell5_value"), QString("暂无"));
        QVERIFY(!Visible(w, "VL_Tips"));
        QCOMPARE(ButtonText(w, "btn_sync"), QString("同步"));
        QCOMPARE(w.size(), QSize(800, 694));
        // No dock on a test machine.
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("请连接充电座"));
        QVERIFY(!w.Dock().DockPresent());
        // The skin is published for the dialogs to copy.
        QWidget* background = w.Form().Find("background");
        QVERIFY(background);
        QCOMPARE(background->property("skinColour").value<QColor>(), QColor::fromRgba(0xFFE9E9E9));
        QCOMPARE(background->property("listTransparency").toInt(), 130);
        const auto log = LogMessages();
        QVERIFY(std::find(log.begin(), log.end(), "Start App") != log.end());
    }

    void theSkinOfTheSettingsReachesWindowAndDialogs() {
        DataFolder data;
        data.Settings("[Skin]\nValue=0;4280303648\nListTrans=55\nSkinTrans=20\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        QWidget* background = w.Form().Find("background");
        QVERIFY(background->styleSheet().contains("#ff204020"));
        QCOMPARE(background->property("skinColour").value<QColor>(), QColor::fromRgba(0xFF204020u));
        QVERIFY(w.Form().Find("LeftTabBk")->styleSheet().contains("rgba(255, 255, 255, 200)"));
        QVERIFY(qAbs(w.windowOpacity() - 235.0 / 255.0) < 0.01);
        auto title = std::make_shared<QString>();
        QTimer::singleShot(0, [title] {
            QWidget* dialog = QApplication::activeModalWidget();
            *title = dialog->findChild<QWidget*>("background")->styleSheet();
            static_cast<QDialog*>(dialog)->done(1);
        });
        ShowMessageDialog(&w, "x", MSG_OK);
        QVERIFY2(title->contains("#ff204020"), qPrintable(*title));
    }

    void pagesAndTheLoginPrompt() {
        DataFolder data;
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        Click(w, "TabHealth");
        QCOMPARE(w.CurrentPage(), 1);
        QCOMPARE(w.Form().Find<QStackedWidget>("LeftTab")->currentIndex(), 1);
        QVERIFY(Visible(w, "VL_LOGIN"));
        QVERIFY(Visible(w, "btn_login2"));
        Click(w, "TabCommunity");
        QVERIFY(Visible(w, "VL_LOGIN"));
        Click(w, "TabHome");
        QVERIFY(!Visible(w, "VL_LOGIN"));
        QCOMPARE(w.CurrentPage(), 0);
        // Leaving the Home page writes nothing; leaving the Setting page
        // writes its group, with what the editors show.
        QVERIFY(!fs::exists(data.Folder() + "setting.ini"));
        Click(w, "TabSetting");
        QVERIFY(Pick(w, "cb_clock_hour_1", "6"));
        QVERIFY(Pick(w, "cb_clock_min_1", "45"));
        Click(w, "cb_clock_switch_1"); // on
        w.Form().Find<QAbstractButton>("cb_clock_week1_1")->click();
        Click(w, "TabHome");
        QCOMPARE(ReadIniValue(data.Folder() + "setting.ini", L"Clock", L"Clock1"),
                 std::wstring(L"6.45.30.129"));
    }

    void signedInAccountPanel() {
        DataFolder data;
        data.SignIn();
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QVERIFY(w.IsLoggedIn());
        QVERIFY(!Visible(w, "btn_login"));
        QVERIFY(Visible(w, "User_Info"));
        QCOMPARE(Text(w, "UserNameLabel"), QString("tester"));
        QCOMPARE(Text(w, "UserTypeLabel"), QString("手机"));
        Click(w, "TabHealth");
        QVERIFY(!Visible(w, "VL_LOGIN"));
        QCOMPARE(SocialTypeName("weixin"), QString("微信"));
        QCOMPARE(SocialTypeName("qq"), QString("QQ"));
        QCOMPARE(SocialTypeName("weibo"), QString("微博"));
        QCOMPARE(SocialTypeName("Mobile"), QString("未知"));
    }

    void dockStatusFollowsTheRing() {
        auto ring = std::make_unique<RingSim>(std::vector<std::string>{"--version", "37"});
        DataFolder data;
        data.Settings("[Setting]\nDock=" + ring->Port() + "\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        QVERIFY(w.Dock().DockPresent());
        QCOMPARE(w.Dock().Port(), ring->Port());
        // The ring is asked off the window's thread; its answer follows.
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"));
        QCOMPARE(w.Dock().Info().version, 37);
        QCOMPARE(w.Dock().Info().ringPresent, 1);

        RingSim silent({"--silent-op", "12"});
        w.Dock().SetConfiguredPort(silent.Port());
        w.Dock().OnUsbEvent(UsbEvent::Arrival);
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (未检测到设备)"));
        QCOMPARE(w.Dock().Info().version, 0);

        // While a dialog owns the ring (a flash may be under way), a dock
        // plugged in is not asked: the first poll afterwards asks it.
        RingSim other({"--name", "other"});
        const auto mayPoll = w.Dock().mayPoll;
        w.Dock().mayPoll = [] { return false; };
        w.Dock().SetConfiguredPort(other.Port());
        w.Dock().OnUsbEvent(UsbEvent::Arrival);
        bool queueDone = false;
        w.Dock().RunOnDock([&queueDone](const std::string&) -> std::function<void()> {
            return [&queueDone] { queueDone = true; };
        });
        QTRY_VERIFY(queueDone);
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (未检测到设备)"));
        w.Dock().mayPoll = mayPoll;
        w.Dock().Poll();
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (other)"));

        // The configured port disappears: the dock is gone, at the next poll
        // already, and the removal event ends the polling.
        w.Dock().SetConfiguredPort(ring->Port());
        w.Dock().Poll();
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"));
        const std::string port = ring->Port();
        ring.reset();
        QTRY_VERIFY(!fs::exists(port));
        w.Dock().Poll();
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("请连接充电座"));
        QVERIFY(w.Dock().DockPresent()); // until the removal event says so
        w.Dock().OnUsbEvent(UsbEvent::Removal);
        QVERIFY(!w.Dock().DockPresent());
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("请连接充电座"));
        QCOMPARE(w.Dock().Info().version, 0);
        QCOMPARE(w.Dock().Port(), port); // the last one known, still tried
    }

    // A "Dock" path that appears after the start with no udev event (a link,
    // a pseudo-terminal, a system without udevd) is found by the monitor's
    // look once a second. The log tells of the dock when it comes, changes
    // or goes, not at every poll.
    void aConfiguredDockThatAppearsLaterIsFoundAndLoggedOnChange() {
        RingSim ring;
        DataFolder data;
        const std::string link = data.Folder() + "dock";
        data.Settings("[Setting]\nDock=" + link + "\n");
        const size_t logged = LogMessages().size();
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("请连接充电座"));
        QVERIFY(!w.Dock().DockPresent());
        QSignalSpy looks(&w.Dock(), &DockMonitor::deviceInfoChanged);

        fs::create_symlink(ring.Port(), link);
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"),
                                  20000);
        QVERIFY(w.Dock().DockPresent());
        QCOMPARE(w.Dock().CurrentPort(), link);
        // Several polls with the dock there.
        const qsizetype present = looks.count();
        QTRY_VERIFY_WITH_TIMEOUT(looks.count() >= present + 3, 20000);

        // It goes, several polls find it gone, it comes back.
        fs::remove(link);
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "lbl_Main_Status"), QString("请连接充电座"), 20000);
        const qsizetype gone = looks.count();
        QTRY_VERIFY_WITH_TIMEOUT(looks.count() >= gone + 3, 20000);
        fs::create_symlink(ring.Port(), link);
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"),
                                  20000);
        const qsizetype back = looks.count();
        QTRY_VERIFY_WITH_TIMEOUT(looks.count() >= back + 2, 20000);

        std::vector<std::string> log = LogMessages();
        log.erase(log.begin(), log.begin() + static_cast<long>(logged));
        const std::string connect = "connect (" + link + ")com success";
        QStringList dock; // the monitor's lines, in order
        for (const std::string& line : log)
            if (line == connect || line == "disconnect com") dock << QString::fromStdString(line);
        const QString c = QString::fromStdString(connect);
        QCOMPARE(dock, (QStringList{"disconnect com", c, "disconnect com", c}));
    }

    void syncRunsEveryStepAndFillsTheHome() {
        // A ring that collected three files: one click brings them all home.
        DockedWindow docked({"--file", "77:4000", "--file", "78:300", "--file", "79:500"}, {},
                            "[Clock]\nClock1=7.30.30.159\n");
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        RingSim& ring = docked.ring;
        CloudSim& cloud = docked.cloud;
        Click(w, "btn_sync");
        QVERIFY(w.Sync().IsRunning());
        QCOMPARE(ButtonText(w, "btn_sync"), QString("取消"));
        QVERIFY(Visible(w, "VL_Sync"));
        // The ring is busy: no firmware update meanwhile.
        QVERIFY(!w.Form().Find<QAbstractButton>("btn_firmware")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sync().IsRunning(), 30000);
        QCOMPARE(ButtonText(w, "btn_sync"), QString("同步"));
        QVERIFY(!Visible(w, "VL_Sync"));
        QVERIFY(w.Form().Find<QAbstractButton>("btn_firmware")->isEnabled());
        QCOMPARE(Text(w, "sync_status"), QString("数据分析成功 ..."));
        QCOMPARE(w.Form().Find<QProgressBar>("sync_progress")->value(), 100);
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "cell3_value"), QString("72"), 10000);
        QCOMPARE(Text(w, "cell1_value"), QString("8230"));
        QVERIFY(Visible(w, "VL_Tips"));
        QCOMPARE(ring.ReadState()["alarms"], std::string("071E1E9F00001E0000001E00"));
        QCOMPARE(ring.ReadState()["files-left"], std::string("0"));
        QCOMPARE(cloud.Received("77.dat").size(), size_t{4012});
        QCOMPARE(cloud.Received("78.dat").size(), size_t{312});
        QCOMPARE(cloud.Received("79.dat").size(), size_t{512});

        // The log has the steps in order, and never the token.
        std::vector<std::string> expected = {
            "正在同步时间 ...", "同步时间结束 ...", "正在同步闹钟 ...", "同步闹钟结束 ...",
            "正在同步数据 ...", "同步数据结束 ...", "数据分析成功 ..."};
        auto log = LogMessages();
        auto at = log.begin();
        for (const std::string& step : expected) {
            at = std::find(at, log.end(), step);
            QVERIFY2(at != log.end(), step.c_str());
        }
        for (const std::string& line : log)
            QVERIFY(line.find("korvi-test-token") == std::string::npos);
    }

    // A ring left in flash mode is named on the status line with the way
    // out, and a sync clicked anyway says the same instead of blaming the
    // line; nothing is asked of the ring beyond its mode.
    void aRingInFlashModeIsNamedWithItsRepair() {
        DockedWindow docked({"--boot-loader"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        const QString repair = QStringLiteral("戒指停在刷机模式：请点击“升级固件”重新刷入固件");
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), repair);
        QVERIFY(w.Form().Find<QAbstractButton>("btn_firmware")->isEnabled());
        Click(w, "btn_sync");
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sync().IsRunning(), 30000);
        QVERIFY(Text(w, "sync_status").startsWith(QStringLiteral("戒指停在刷机模式")));
        QVERIFY(Text(w, "sync_status").contains(QStringLiteral("升级固件")));
        QCOMPARE(docked.ring.ReadState()["clock-sets"], std::string("0"));
    }

    void theDockMonitorLeavesTheRingToARunningSync() {
        // The ring answers neither the name nor the information query: each
        // query of the monitor holds the port for its reply time-outs (over
        // 2 s), long enough to have one in flight when the sync is clicked.
        // The paced file and the slow analysis make the sync span several
        // polls, while it talks to the ring and after.
        DockedWindow docked(
            {"--silent-op", "12", "--silent-op", "1", "--file", "31:60000", "--pace"},
            {"--upload-delay", "2500"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        RingSim& ring = docked.ring;
        const auto joined = [](const std::vector<std::string>& ops, size_t from = 0) {
            QStringList list;
            for (size_t i = from; i < ops.size(); ++i)
                list << QString::fromStdString(ops[i]);
            return list.join(' ');
        };

        // A query starts: its information request waits for an answer.
        const size_t before = ring.Requests().size();
        QVERIFY(RunUntil(
            [&] {
                const auto ops = ring.Requests();
                return ops.size() > before && ops.back() == "01";
            },
            10000));
        SyncResult result;
        std::vector<std::string> atEnd; // the ring's requests when the sync ended
        bool ended = false;
        QObject::connect(&w.Sync(), &SyncController::finished, &w, [&](const SyncResult& r) {
            result = r;
            atEnd = ring.Requests();
            ended = true;
        });
        Click(w, "btn_sync");
        QVERIFY(w.Sync().IsRunning());

        const auto told = [&] {
            return QString("time %1 alarms %2 data %3, the ring's requests: %4")
                .arg(result.time)
                .arg(result.alarms)
                .arg(result.data)
                .arg(joined(atEnd));
        };

        // While the file comes the dock is pulled, which the status says at
        // once, and plugged in again, which is not asked while the sync has
        // the ring.
        auto* progress = w.Form().Find<QProgressBar>("sync_progress");
        QTRY_VERIFY_WITH_TIMEOUT(ended || progress->value() > 0, 20000);
        QVERIFY2(!ended, qPrintable("the sync ended before its download: " + told()));
        w.Dock().SetConfiguredPort(docked.data.Folder() + "no-dock");
        w.Dock().OnUsbEvent(UsbEvent::Removal);
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("请连接充电座"));
        w.Dock().SetConfiguredPort(ring.Port());
        w.Dock().OnUsbEvent(UsbEvent::Arrival);

        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        QVERIFY2(result.Succeeded(), qPrintable(told()));
        QCOMPARE(Text(w, "sync_status"), QString("数据分析成功 ..."));
        // From its first request to its end only the sync spoke to the ring:
        // set time, alarms, the address, the file and its acknowledgement,
        // then the address and the next file, of which the ring has none.
        const auto first = std::find(atEnd.begin(), atEnd.end(), "09");
        QVERIFY2(first != atEnd.end(), qPrintable(joined(atEnd)));
        QCOMPARE(joined(atEnd, static_cast<size_t>(first - atEnd.begin())),
                 QString("09 0A 08 05 07 08 05"));
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("请连接充电座"));

        // Once the sync has ended the next poll asks the ring again.
        QTRY_VERIFY_WITH_TIMEOUT(joined(ring.Requests(), atEnd.size()).startsWith("0C"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "lbl_Main_Status"),
                                  QString("已连接充电座 (未检测到设备)"), 10000);
    }

    void cancelStopsTheTransferAndANewSyncRunsOnItsOwn() {
        DockedWindow docked({"--file", "5:200000", "--pace"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        RingSim& ring = docked.ring;
        CloudSim& cloud = docked.cloud;
        Click(w, "btn_sync");
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "sync_status"), QString("正在同步数据 ..."), 10000);
        Click(w, "btn_sync"); // "取消"
        QVERIFY(!w.Sync().IsRunning());
        QCOMPARE(ButtonText(w, "btn_sync"), QString("同步"));
        // The job still winds down on the worker, telling the ring to stop:
        // until it has ended the dock monitor does not poll.
        QVERIFY(w.Sync().HasUnfinishedJob());
        QTRY_COMPARE_WITH_TIMEOUT(ring.ReadState()["stops"], std::string("1"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sync().HasUnfinishedJob(), 15000);
        QCOMPARE(ring.ReadState()["files-acked"], std::string("0"));
        QVERIFY(cloud.Requests().find("/upload2") == std::string::npos); // the upload was skipped

        // The next click is a sync of its own, untouched by the first one's end.
        Click(w, "btn_sync");
        QVERIFY(w.Sync().IsRunning());
        QCOMPARE(w.Form().Find<QProgressBar>("sync_progress")->value(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(w.Form().Find<QProgressBar>("sync_progress")->value() > 0,
                                 15000); // its own download runs
        QVERIFY(w.Sync().IsRunning());
        Click(w, "btn_sync");
        QTRY_COMPARE_WITH_TIMEOUT(ring.ReadState()["stops"], std::string("2"), 15000);
    }

    void theFirmwareDialogWaitsForACancelledSyncToStopTheRing() {
        // The ring takes the stop request but never answers it: the
        // cancelled sync's wind-down waits out the reply time.
        DockedWindow docked({"--file", "5:200000", "--pace", "--silent-op", "13"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        RingSim& ring = docked.ring;
        Click(w, "btn_sync");
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "sync_status"), QString("正在同步数据 ..."), 10000);

        bool opened = false, windingDownAtOpen = true, stopReachedTheRing = false;
        OnNextModal([&](QDialog* dialog) {
            opened = qobject_cast<FirmwareDialog*>(dialog) != nullptr;
            windingDownAtOpen = w.Sync().HasUnfinishedJob();
            const auto stopped = [&] {
                const auto ops = ring.Requests();
                return std::find(ops.begin(), ops.end(), "13") != ops.end();
            };
            stopReachedTheRing = RunUntil(stopped, 10000);
            dialog->findChildren<QAbstractButton*>("closebtn").last()->click();
        });
        Click(w, "btn_sync"); // "取消"
        QVERIFY(w.Sync().HasUnfinishedJob());
        Click(w, "btn_firmware"); // at once
        QTRY_VERIFY_WITH_TIMEOUT(opened, 30000);
        QVERIFY2(!windingDownAtOpen, "the dialog opened while the sync still had the ring");
        QVERIFY(stopReachedTheRing);
        QTRY_COMPARE(ring.ReadState()["stops"], std::string("1"));
        QCOMPARE(ring.ReadState()["files-acked"], std::string("0"));
    }

    void closingTheWindowDuringASyncEndsItInOrder() {
        DockedWindow docked({"--file", "5:200000", "--pace"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        Click(w, "btn_sync");
        QTRY_VERIFY_WITH_TIMEOUT(w.Form().Find<QProgressBar>("sync_progress")->value() > 0, 15000);
        // The window manager closes the window (Alt+F4, the session ending):
        // a close event, not the close button.
        QVERIFY(w.close());
        // The sync ended on the worker, which stopped, before the close
        // returned: nothing runs into the window once it goes.
        QVERIFY(!docked.window->worker.IsRunning());
        QVERIFY(!w.Sync().IsRunning());
        docked.window.reset();
        // The ring takes the stop a moment after it was sent.
        QTRY_COMPARE_WITH_TIMEOUT(docked.ring.ReadState()["stops"], std::string("1"), 15000);
        QCOMPARE(docked.ring.ReadState()["files-acked"], std::string("0"));
        QVERIFY(docked.cloud.Requests().find("/upload2") == std::string::npos);
    }

    void closingTheWindowWhileTheRingIsSilentAsksItForNothingMore() {
        // A ring that answers nothing: the sync waits in its clock step.
        DockedWindow docked({"--silent"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        Click(w, "btn_sync");
        const auto clockAsked = [&] {
            const auto ops = docked.ring.Requests();
            return std::find(ops.begin(), ops.end(), "09") != ops.end();
        };
        QTRY_VERIFY_WITH_TIMEOUT(clockAsked(), 15000);
        QVERIFY(w.close());
        QVERIFY(!docked.window->worker.IsRunning());
        docked.window.reset();
        // After the clock request only the stop reached the ring: no alarms,
        // no address, no file.
        const auto stopped = [&] {
            const auto ops = docked.ring.Requests();
            return std::find(ops.begin(), ops.end(), "13") != ops.end();
        };
        QTRY_VERIFY_WITH_TIMEOUT(stopped(), 15000);
        const auto ops = docked.ring.Requests();
        const auto clock = std::find(ops.begin(), ops.end(), "09");
        QCOMPARE(std::vector<std::string>(clock, ops.end()),
                 (std::vector<std::string>{"09", "13"}));
    }

    void signingOutDuringAnUploadCancelsTheSyncAndSignsOut() {
        DockedWindow docked({"--file", "9:100"}, {"--upload-delay", "3000"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        CloudSim& cloud = docked.cloud;
        DataFolder& data = docked.data;
        Click(w, "btn_sync");
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "sync_status"), QString("数据分析中 ..."), 15000);
        Click(w, "TabSetting");
        Click(w, "btn_logout");
        // At once, without waiting for the service.
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(!w.Sync().IsRunning());
        QVERIFY(Visible(w, "btn_login"));
        // The sign-out request goes out once the cancelled upload has ended;
        // its answer is its own, and the upload's is never taken for success.
        QTRY_VERIFY_WITH_TIMEOUT(cloud.Requests().find("/LoginOut") != std::string::npos, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                auto log = LogMessages();
                return std::find(log.begin(), log.end(),
                                 R"(login out response:{"success":"true"})") != log.end();
            }(),
            10000);
        QVERIFY(Text(w, "sync_status") != QString("数据分析成功 ..."));
        QVERIFY(fs::exists(data.Folder() + "A1B2C3D4E5F6/9.dat")); // not confirmed: kept
        QCOMPARE(ReadIniValue(data.Folder() + "session.ini", L"Account", L"Name", L"?"),
                 std::wstring());
    }

    void syncWithoutASessionAsksToSignIn() {
        DataFolder data;
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        auto seen = std::make_shared<QString>();
        QTimer::singleShot(0, [seen] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            *seen = dialog->findChild<QLabel*>("text")->text();
            static_cast<QDialog*>(dialog)->done(1);
        });
        Click(w, "btn_sync");
        QCOMPARE(*seen, QString("未登录，请先登录！"));
        QVERIFY(!w.Sync().IsRunning());
        QCOMPARE(ButtonText(w, "btn_sync"), QString("同步"));
    }

    void homeRepliesFillTheCells() {
        DataFolder data;
        data.SignIn();
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        auto row = [](int type, const char* title, const char* value, int icon = 0) {
            HomeItem item;
            item.kind = kItemRow;
            item.type = type;
            item.title = title;
            item.value = value;
            item.unit = "u";
            item.url = std::string("http://h/") + title;
            item.iconState = icon;
            return item;
        };
        HomeReply reply;
        reply.success = true;
        reply.items = {row(3, "心率", "72"), row(1, "步数", "9000", 150), row(6, "x", "bad"),
                       row(2, "a", "1"), row(2, "b", "2")};
        HomeItem sync;
        sync.kind = kItemSyncTime;
        sync.value = "2018-03-01 08:00:00";
        HomeItem tip;
        tip.kind = kItemTip;
        tip.value = "多喝水";
        tip.url = "http://h/tip";
        reply.items.push_back(sync);
        reply.items.push_back(tip);
        w.Home().Apply(reply);
        QCOMPARE(Text(w, "cell3_value"), QString("72"));
        QCOMPARE(Text(w, "cell1_value"), QString("9000"));
        QCOMPARE(w.Form().Find<QProgressBar>("cell1_progress")->value(), 100);
        QCOMPARE(Text(w, "cell2_title"), QString("b")); // the second one wins
        QCOMPARE(Text(w, "cell4_value"), QString("0")); // untouched
        QCOMPARE(w.Form().Find("cell3")->property("userData").toString(), QString("http://h/心率"));
        QVERIFY(Visible(w, "VL_Tips"));
        QCOMPARE(Text(w, "tips_title"), QString("多喝水"));
        std::tm t{};
        t.tm_year = 118;
        t.tm_mon = 2;
        t.tm_mday = 1;
        t.tm_hour = 8;
        t.tm_isdst = 0;
        QCOMPARE(w.Home().ServerSyncTime(), std::mktime(&t));

        HomeReply next;
        next.items = {row(1, "步数", "10", 40)};
        HomeItem unreadable;
        unreadable.kind = kItemSyncTime;
        unreadable.value = "soon";
        next.items.push_back(unreadable);
        w.Home().Apply(next);
        QVERIFY(!Visible(w, "VL_Tips"));
        QCOMPARE(w.Form().Find<QProgressBar>("cell1_progress")->value(), 40);
        QCOMPARE(w.Home().ServerSyncTime(), std::mktime(&t)); // an unreadable time changes nothing

        HomeReply changed;
        changed.errorCode = 1030;
        w.Home().Apply(changed);
        QCOMPARE(w.AppSettings().profile.changed, std::wstring(L"1"));

        HomeReply invalid;
        invalid.errorCode = 1025; // forced logout: the cells stay
        w.Home().Apply(invalid);
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(Visible(w, "btn_login"));
        QCOMPARE(Text(w, "cell1_value"), QString("10"));
    }

    void ringInitialisationByVersion() {
        // How the user meets the first dialog.
        enum Answer { Confirm, Cancel, TitleClose, Enter, Space, TabEnter };
        struct Case {
            std::vector<std::string> ring;
            const char* expectedEnd;
            bool confirmable;
            Answer answer;
            bool starts; // the ring is told to initialise
        };
        const Case cases[] = {
            {{"--version", "0", "--no-ring"}, "*您的戒指未放入充电座", false, Cancel, false},
            {{"--version", "17"}, "*您的戒指固件版本太低，请先升级固件", false, Cancel, false},
            {{"--version", "18"}, "请不要随意初始化戒指。", true, Confirm, true},
            {{"--version", "18"}, "请不要随意初始化戒指。", true, TitleClose, false},
            // The warning opens on "取消": a key pressed at once never starts
            // it; "继续" is one Tab away.
            {{"--version", "18"}, "请不要随意初始化戒指。", true, Enter, false},
            {{"--version", "18"}, "请不要随意初始化戒指。", true, Space, false},
            {{"--version", "18"}, "请不要随意初始化戒指。", true, TabEnter, true},
        };
        for (const Case& c : cases) {
            const QByteArray row = QByteArray::number(int(&c - cases));
            RingSim ring(c.ring);
            DataFolder data;
            data.Settings("[Setting]\nDock=" + ring.Port() + "\n");
            Window window;
            MainWindow& w = window;
            QVERIFY(w.Create());
            QTRY_VERIFY(!Text(w, "lbl_Main_Status").isEmpty() &&
                        Text(w, "lbl_Main_Status").startsWith("已连接充电座 (korvi)"));
            // Answers each dialog once it is up: the first as the case says,
            // the notice that follows the command with its button.
            QStringList texts;
            bool enabled = false;
            QPointer<QWidget> handled;
            QTimer answering;
            answering.setInterval(10);
            connect(&answering, &QTimer::timeout, [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                if (!dialog || dialog == handled) return;
                handled = dialog;
                texts.append(dialog->findChild<QLabel*>("text")->text());
                const auto named = dialog->findChildren<QAbstractButton*>("closebtn");
                QAbstractButton* confirm = named.last();
                if (texts.size() > 1) {
                    confirm->click();
                    return;
                }
                enabled = confirm->isEnabled();
                switch (c.answer) {
                case Confirm:
                    confirm->click();
                    break;
                case Cancel:
                    dialog->findChild<QAbstractButton*>("cancelbtn")->click();
                    break;
                case TitleClose:
                    named.first()->click();
                    break;
                case Enter:
                    QTest::keyClick(dialog, Qt::Key_Return);
                    break;
                case Space:
                    QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
                    break;
                case TabEnter:
                    // Keys reach the active window; there the focus moves the default.
                    dialog->activateWindow();
                    if (!QTest::qWaitForWindowActive(dialog)) break; // closed below: a failure
                    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
                    QTest::keyClick(dialog, Qt::Key_Return);
                    break;
                }
                if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
            });
            answering.start();
            Click(w, "btn_factory");
            // A command the answer sent has gone out, and its notice been
            // shown, before this runs.
            bool drained = false;
            w.Dock().RunOnDock([&drained](const std::string&) -> std::function<void()> {
                return [&drained] { drained = true; };
            });
            QTRY_VERIFY2(drained, row);
            QVERIFY2(texts.size() == (c.starts ? 2 : 1), qPrintable(texts.join(" | ")));
            QVERIFY2(texts.first().endsWith(QString::fromUtf8(c.expectedEnd)),
                     qPrintable(texts.first()));
            QCOMPARE(enabled, c.confirmable);
            QTRY_COMPARE(ring.ReadState()["init-mode"], std::string(c.starts ? "1" : "0"));
            if (c.starts) QVERIFY(texts.last().startsWith(QString("戒指已进入初始化模式")));
        }
    }

    void webPagesLoadOnceAndAgainAfterANewerAnalysis() {
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        CloudSim& cloud = signedIn.cloud;
        MainWindow& w = signedIn.window;
        auto* view = w.Form().Find<WebView>("web_browser_health");
        QVERIFY(view);
        // The start-up home reply carries the service's current time: let it
        // land first, or a late one would rightly make the page load again.
        QTRY_VERIFY_WITH_TIMEOUT(w.Home().ServerSyncTime() != 0, 20000);
        QSignalSpy loads(view, &WebView::loadFinished);
        Click(w, "TabHealth");
        QVERIFY(view->isVisibleTo(&w));
        QCOMPARE(view->LastUrl().toStdString(), HealthUrl(cloud.Url(), w.AppSettings().session));
        QVERIFY(loads.wait(20000));
        QTRY_COMPARE_WITH_TIMEOUT(view->Title(), QString("健康"), 10000);
        Click(w, "TabHome");
        Click(w, "TabHealth");
        QTest::qWait(300);
        QCOMPARE(loads.size(), 1);                             // not loaded again
        w.Home().SetServerSyncTime(std::time(nullptr) + 3600); // a newer analysis
        Click(w, "TabHome");
        Click(w, "TabHealth");
        QVERIFY(loads.wait(20000));
        QCOMPARE(loads.size(), 2);
        // The log keeps the address without the token.
        auto log = LogMessages();
        QVERIFY(
            std::find(log.begin(), log.end(),
                      cloud.Url() +
                          "/health/all?appType=1&authToken=&socialType=mobile&socialId=10086") !=
            log.end());
    }

    // "syncTime" is the service's local time: in a zone on summer time it is
    // read as such, so a page shown again without a newer analysis is not
    // loaded again.
    void theLastAnalysisTimeIsReadInTheLocalZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("january");
        QTest::addColumn<qint64>("july");
        // Noon on 15 January and 15 July 2026 in the zone.
        QTest::newRow("UTC") << QByteArray("UTC") << qint64(1768478400) << qint64(1784116800);
        QTest::newRow("Sydney") << QByteArray("Australia/Sydney") << qint64(1768438800)
                                << qint64(1784080800);
    }
    void theLastAnalysisTimeIsReadInTheLocalZone() {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, january);
        QFETCH(qint64, july);
        struct ZoneBack {
            ~ZoneBack() { tzset(); }
        } zoneBack; // after the variable is restored
        ScopedEnv tz("TZ", zone.constData());
        tzset();
        SignedInWindow signedIn; // the service tells its time in the same zone
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        QTRY_VERIFY_WITH_TIMEOUT(w.Home().ServerSyncTime() != 0, 20000);
        const std::string loaded =
            signedIn.cloud.Url() +
            "/health/all?appType=1&authToken=&socialType=mobile&socialId=10086";
        for (int showing = 1; showing <= 3; ++showing) {
            Click(w, "TabHealth");
            Click(w, "TabHome");
            const auto log = LogMessages();
            QCOMPARE(std::count(log.begin(), log.end(), loaded), 1);
        }
        for (const auto& [text, expected] :
             {std::pair{"2026-01-15 12:00:00", january}, std::pair{"2026-07-15 12:00:00", july}}) {
            HomeItem item;
            item.kind = kItemSyncTime;
            item.value = text;
            HomeReply reply;
            reply.items.push_back(item);
            w.Home().Apply(reply);
            QCOMPARE(qint64(w.Home().ServerSyncTime()), expected);
        }
    }

    void aPageWithTheInvalidTokenMarkerSignsOut() {
        SignedInWindow signedIn({"--invalid-token"});
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        Click(w, "TabCommunity");
        QTRY_VERIFY_WITH_TIMEOUT(!w.IsLoggedIn(), 20000);
        QVERIFY(Visible(w, "btn_login"));
        QVERIFY(Visible(w, "VL_LOGIN"));
        QVERIFY(HasInvalidTokenMarker("YOKI://INVALIDTOKEN?x=1"));
        QVERIFY(!HasInvalidTokenMarker("yoki://InvalidT"));
        QVERIFY(!HasInvalidTokenMarker("http://yoki://InvalidToken"));
    }

    // Pages opened from the home cells may be anyone's: only the service's own
    // page, in its main frame, can say that the token was refused.
    void theInvalidTokenMarkerCountsOnlyFromTheServersOwnPage_data() {
        QTest::addColumn<bool>("elsewhere"); // the page is on another origin
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("ignored"); // the log line, or empty: signed out
        const QString otherOrigin("invalid-token marker ignored: page of another origin");
        const QString subframe("invalid-token marker ignored: not the main frame");
        QTest::newRow("the service's page goes to the marker")
            << false << "/test/marker?how=navigate" << QString();
        QTest::newRow("the service's page has the marker as its title")
            << false << "/test/marker?how=title" << QString();
        QTest::newRow("another origin goes to the marker")
            << true << "/test/marker?how=navigate" << otherOrigin + " (localhost)";
        QTest::newRow("another origin has the marker as its title")
            << true << "/test/marker?how=title" << otherOrigin + " (localhost)";
        QTest::newRow("a frame of the service's page goes to the marker")
            << false << "/test/marker?how=frame&frame=yoki://InvalidToken" << subframe;
        QTest::newRow("the service's marker page in a frame of another origin")
            << true << "/test/marker?how=frame&frame=SERVER/test/marker%3Fhow%3Dnavigate"
            << subframe;
    }
    void theInvalidTokenMarkerCountsOnlyFromTheServersOwnPage() {
        QFETCH(bool, elsewhere);
        QFETCH(QString, target);
        QFETCH(QString, ignored);
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        const QString server = QString::fromStdString(signedIn.cloud.Url());
        const QString other = QString(server).replace("127.0.0.1", "localhost");
        const auto logged = [&ignored] {
            const auto log = LogMessages();
            return std::count(log.begin(), log.end(), ignored.toStdString());
        };
        const auto before = logged();
        w.OpenWebPage((elsewhere ? other : server) + target.replace("SERVER", server));
        if (ignored.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!w.IsLoggedIn(), 20000);
            QVERIFY(!w.WebPages()->isVisible());
            return;
        }
        QVERIFY(RunUntil([&] { return logged() > before; }, 20000));
        QVERIFY(w.IsLoggedIn());
        QVERIFY(w.WebPages()->isVisible());
    }

    void webPageDialogGetsTheQueryOnlyOnTheOwnServer() {
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        CloudSim& cloud = signedIn.cloud;
        MainWindow& w = signedIn.window;
        WebPageDialog* dialog = w.WebPages();
        QVERIFY(dialog && !dialog->isVisible());
        w.OpenWebPage(QString::fromStdString(cloud.Url() + "/detail/step?d=1"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(
            dialog->View()->LastUrl().toStdString(),
            cloud.Url() +
                "/detail/"
                "step?d=1&appType=1&authToken=korvi-test-token&socialType=mobile&socialId=10086");
        w.OpenWebPage("https://other.example/page");
        QCOMPARE(dialog->View()->LastUrl(), QString("https://other.example/page"));
        w.OpenWebPage(QString()); // nothing
        QCOMPARE(dialog->View()->LastUrl(), QString("https://other.example/page"));
        // Closing leaves a blank page behind.
        QTest::mouseClick(dialog->findChildren<QAbstractButton*>("closebtn").last(),
                          Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->View()->LastUrl(), QString("about:blank"));

        // A cell opens the address of the last reply; an unfilled one nothing.
        QTest::mouseClick(w.Form().Find("cell4"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        w.Form().Find("cell4")->setProperty("userData",
                                            QString::fromStdString(cloud.Url() + "/detail/sleep"));
        QTest::mouseClick(w.Form().Find("cell4"), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->View()->LastUrl().startsWith(
            QString::fromStdString(cloud.Url() + "/detail/sleep?appType=1&authToken=")));

        // A forced sign-out hides the dialog.
        w.ForceLogout();
        QVERIFY(!dialog->isVisible());
    }

    void theLoginPageHandsItsReplyToTheProgram() {
        CloudSim cloud;
        WebView view;
        QString reply;
        view.BindScriptFunction("AppCall", [&reply](const QString& text) { reply = text; });
        QSignalSpy loads(&view, &WebView::loadFinished);
        view.SetURL(QString::fromStdString(LoginPageUrl(cloud.Url())));
        QVERIFY(loads.wait(20000));
        // The page's own form calls AppCall when submitted.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (reply.isEmpty())
                    view.RunJavaScript("document.getElementById('submit').click();");
                return !reply.isEmpty();
            }(),
            20000);
        LoginInfo info;
        QVERIFY(ParseLoginReply(reply.toStdString(), info));
        QCOMPARE(info.authToken, std::string("korvi-test-token"));
        QCOMPARE(info.userName, std::wstring(L"测试用户"));
    }

    void aSecondInstanceRaisesTheFirst() {
        SingleInstance first("korvi-test");
        QCOMPARE(first.Acquire(), SingleInstance::Start::Acquired);
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);
        SingleInstance::Start second = SingleInstance::Start::Acquired;
        QThread* other = QThread::create([&] { second = SingleInstance("korvi-test").Acquire(); });
        other->start();
        QVERIFY(raised.wait(10000));
        QVERIFY(RunUntil([other] { return other->isFinished(); }, 20000));
        delete other;
        QCOMPARE(second, SingleInstance::Start::Raised);
    }

    // A start while the first is closing (its loop over: it answers no raise
    // request, but holds the lock until it ends) waits for that end and runs.
    void aStartWhileTheFirstClosesWaitsAndRuns() {
        auto first = std::make_unique<SingleInstance>("korvi-test-closing");
        QCOMPARE(first->Acquire(), SingleInstance::Start::Acquired);
        first->StopListening();
        SingleInstance::Start second = SingleInstance::Start::Raised;
        QThread* other =
            QThread::create([&] { second = SingleInstance("korvi-test-closing").Acquire(); });
        other->start();
        first.reset(); // the first ends
        QVERIFY(RunUntil([other] { return other->isFinished(); }, 20000));
        delete other;
        QCOMPARE(second, SingleInstance::Start::Acquired);
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "main_window_test.moc"
