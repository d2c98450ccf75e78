// The window's dock status when the dock is there but its port is not: held
// by another program, or closed to this user. The status line says so, one
// message tells the fix, and the status comes back by itself.
#include "dock/port_denied.h"
#include "dock/ringsim_fixture.h"
#include "shell/log_file.h"
#include "web/web_engine.h"
#include "window_fixture.h"

#include <QSignalSpy>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

using namespace window_test;

namespace {

// Answers every message dialog that comes, keeping its text.
class MessageCounter {
public:
    MessageCounter() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QLatin1String("UIMessageDialog")) return;
            texts.append(MessageText(dialog));
            dialog->findChildren<QAbstractButton*>("closebtn").last()->click();
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

// Another program holding the port: this test program run again with
// --hold-port, which opens the port as korvi does and waits to be ended.
int HoldPort(const char* port) {
    DockPort held;
    if (!held.Open(port)) return 1;
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// Waits until every query asked so far has been answered on this thread:
// work queued on the monitor's thread after them has come back.
bool Settle(MainWindow& w) {
    auto done = std::make_shared<bool>(false);
    w.Dock().RunOnDock(
        [done](const std::string&) -> std::function<void()> { return [done] { *done = true; }; });
    return QTest::qWaitFor([done] { return *done; }, 10000);
}

const QString kConnected = QStringLiteral("已连接充电座 (korvi)");
const QString kBusy = QStringLiteral("充电座串口被其他程序占用");
const QString kDenied = QStringLiteral("无法打开充电座串口：没有权限");

} // namespace

class DockAccessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }

    void aPortHeldOrClosedIsToldOnceAndComesBack() {
        RingSim ring;
        const QString port = QString::fromStdString(ring.Port());
        DataFolder data;
        data.Settings("[Setting]\nDock=" + ring.Port() + "\n");
        auto other = std::make_unique<ChildProcess>(std::vector<std::string>{
            fs::read_symlink("/proc/self/exe"), "--hold-port", ring.Port()});
        QCOMPARE(QString::fromStdString(other->FirstLine()), QStringLiteral("held"));

        MessageCounter messages;
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QSignalSpy queries(&w.Dock(), &DockMonitor::deviceInfoChanged);
        // The holder is named, as doctor names it.
        const QString holder = QStringLiteral("（进程 %1，ui_dock_access_）").arg(other->Pid());
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), kBusy + holder);
        QCOMPARE(w.Dock().Access(), PortAccess::Busy);
        QTRY_COMPARE(messages.texts.size(), 1);
        QVERIFY(messages.texts[0].contains("充电座串口 " + port + " 被其他程序占用"));
        QVERIFY(messages.texts[0].contains(QStringLiteral("进程 %1").arg(other->Pid())));
        // Polls go on (once a second) and say the same; no second message.
        const qsizetype asked = queries.count();
        QTRY_VERIFY_WITH_TIMEOUT(queries.count() >= asked + 3, 15000);
        QCOMPARE(Text(w, "lbl_Main_Status"), kBusy + holder);
        QCOMPARE(messages.texts.size(), 1);

        // The other program ends: the status comes back by itself.
        other.reset();
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), kConnected);
        QCOMPARE(w.Dock().Access(), PortAccess::Ok);

        // This program's own use of the port (a sync on the worker) is no
        // other program: a query meanwhile changes nothing on screen.
        {
            DockPort sync;
            QVERIFY(sync.Open(ring.Port()));
            QVERIFY(Settle(w));
            const qsizetype before = queries.count();
            w.Dock().Poll();
            QVERIFY(Settle(w));
            QCOMPARE(queries.count(), before);
            QCOMPARE(Text(w, "lbl_Main_Status"), kConnected);
            QCOMPARE(w.Dock().Access(), PortAccess::Ok);
            QCOMPARE(messages.texts.size(), 1);
        }

        // Closed to this user (the rule not installed): the monitor's thread,
        // which opens the port, loses it.
        std::unique_ptr<PortDenied> denied;
        bool closed = false, done = false;
        w.Dock().RunOnDock([&](const std::string& path) -> std::function<void()> {
            denied = std::make_unique<PortDenied>(path);
            const bool active = denied->Active();
            return [&closed, &done, active] { closed = active, done = true; };
        });
        QTRY_VERIFY(done);
        QVERIFY2(closed, "cannot close the port to the monitor's thread");
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), kDenied);
        QCOMPARE(w.Dock().Access(), PortAccess::Denied);
        QTRY_COMPARE(messages.texts.size(), 2);
        QVERIFY(messages.texts[1].contains("无法打开充电座串口 " + port + "：当前用户没有权限"));
        QVERIFY(messages.texts[1].contains("sudo udevadm control --reload-rules"));
        const qsizetype deniedAsked = queries.count();
        QTRY_VERIFY_WITH_TIMEOUT(queries.count() >= deniedAsked + 3, 15000);
        QCOMPARE(messages.texts.size(), 2);

        // Allowed again (the rule installed, the dock plugged in again).
        done = false;
        w.Dock().RunOnDock([&](const std::string&) -> std::function<void()> {
            denied.reset();
            return [&done] { done = true; };
        });
        QTRY_VERIFY(done);
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), kConnected);
        QCOMPARE(messages.texts.size(), 2);
    }

    // The user's own korvi-cli (watch as a service, or one of its commands)
    // has the dock: the status line says so in words and no message asks the
    // user to end it. The holder here is this program run as "korvi-cli",
    // the name the window knows korvi-cli by.
    void aPortHeldByKorviCliIsSaidWithoutAMessage() {
        RingSim ring;
        DataFolder data;
        data.Settings("[Setting]\nDock=" + ring.Port() + "\n");
        TempDir bin;
        fs::create_symlink(fs::read_symlink("/proc/self/exe"), bin / "korvi-cli");
        auto cli = std::make_unique<ChildProcess>(
            std::vector<std::string>{bin / "korvi-cli", "--hold-port", ring.Port()});
        QCOMPARE(QString::fromStdString(cli->FirstLine()), QStringLiteral("held"));

        MessageCounter messages;
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QSignalSpy queries(&w.Dock(), &DockMonitor::deviceInfoChanged);
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), QStringLiteral("korvi-cli 正在使用充电座"));
        const qsizetype asked = queries.count();
        QTRY_VERIFY_WITH_TIMEOUT(queries.count() >= asked + 2, 15000);
        QCOMPARE(messages.texts.size(), 0);

        cli.reset(); // its sync is over
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), kConnected);
        QCOMPARE(messages.texts.size(), 0);
    }

    // The window's once-a-second look at the ring and the user's korvi-cli
    // on one dock: every command gets the ring (waiting for the look when
    // it comes first), none fails. A ring that does not answer the name
    // query holds the window's look longest.
    void theWindowBesideKorviCliFailsNoCommand_data() {
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<int>("commands");
        QTest::newRow("a ring that answers") << QStringList{} << 100;
        QTest::newRow("no answer to the name query") << QStringList{"--silent-op", "0x0C"} << 30;
    }
    void theWindowBesideKorviCliFailsNoCommand() {
        QFETCH(QStringList, sim);
        QFETCH(int, commands);
        std::vector<std::string> options;
        for (const QString& o : sim)
            options.push_back(o.toStdString());
        RingSim ring(options);
        DataFolder data;
        data.Settings("[Setting]\nDock=" + ring.Port() + "\n");
        MessageCounter messages;
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QSignalSpy queries(&w.Dock(), &DockMonitor::deviceInfoChanged);
        QTRY_VERIFY(queries.count() > 0);

        // The commands go on until the window has looked at the ring a few
        // times among them.
        std::atomic<int> looks{0};
        QObject::connect(&w.Dock(), &DockMonitor::deviceInfoChanged, [&looks] { ++looks; });
        std::atomic<bool> done{false};
        std::atomic<int> ran{0};
        QStringList failures;
        std::mutex lock;
        std::thread user([&] {
            while (ran < commands || looks < 3) {
                const ProcessResult run =
                    RunProcess({KORVI_CLI_PATH, "--port", ring.Port(), "set-time"});
                ++ran;
                if (run.exitCode != 0) {
                    std::lock_guard<std::mutex> guard(lock);
                    failures << QString::fromStdString(run.err);
                }
            }
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 280000);
        user.join();
        QVERIFY(finished);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("\n")));
        QCOMPARE(ring.ReadState()["clock-sets"], std::to_string(ran.load()));
        QCOMPARE(messages.texts.size(), 0);
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold-port") == 0) return HoldPort(argv[2]);
    PrepareWebEngine();
    QApplication app(argc, argv);
    DockAccessTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "dock_access_test.moc"
