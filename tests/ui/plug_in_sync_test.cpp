// A dock plugged in with a ring starts a sync when the user asked for it, and
// a sync that ends unseen is told through the desktop's notification
// service. Runs inside a private D-Bus session (with-keyring.sh), where the
// test plays the notification service on a connection of its own, so the
// window's calls go over the bus as they would to a desktop.
#include "mainwnd/plug_in_sync.h"
#include "platform/ini_file.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <vector>

using namespace window_test;

namespace {

// Plays org.freedesktop.Notifications and keeps every call.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Notify fills this by position with the four strings first, then the two numbers. That is not
    // the order of its own parameters, so moving a field here means changing the push_back as
    // well.
    struct Call {
        QString app, icon, summary, body;
        uint replaces = 0;
        int timeout = 0;
    };
    std::vector<Call> calls;

public slots:
    // The parameter types and their order make up the D-Bus signature that callers are matched
    // against, so the unnamed actions and hints must stay in the list although nothing reads them.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int timeout) {
        calls.push_back({app, icon, summary, body, replaces, timeout});
        // The id is the count after the push: the first call gets 1, the second 2. No call is
        // answered with 0, the id the last test expects when nothing was shown.
        return static_cast<uint>(calls.size());
    }
};

// The service on the session bus for as long as it lives.
class OnTheBus {
public:
    // A named connection of its own keeps the service apart from QDBusConnection::sessionBus(), so
    // a call from the window really crosses the bus.
    OnTheBus() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName)) {
        // The chain stops at the first failure. The object is exported before the name is claimed,
        // so whoever finds the name also finds something behind it.
        registered_ = bus_.isConnected() &&
                      bus_.registerObject("/org/freedesktop/Notifications", &service,
                                          QDBusConnection::ExportAllSlots) &&
                      bus_.registerService("org.freedesktop.Notifications");
    }
    // Giving the name back lets the next test claim it, and leaves the bus without this service
    // for the test that needs none.
    ~OnTheBus() {
        bus_.unregisterService("org.freedesktop.Notifications");
        bus_.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus(kName);
    }
    bool Registered() const { return registered_; }
    // Registered by address, so it is declared before bus_: members go in reverse order, and the
    // service outlives the connection member that refers to it.
    NotificationService service;

private:
    // connectToBus hands back the existing connection when the name is taken, so two of these
    // objects alive at once would share one connection.
    static constexpr const char* kName = "notification-service";
    QDBusConnection bus_;
    bool registered_ = false;
};

// How often the ring has been told the time: once per sync, as its first step.
size_t SyncsSeen(const RingSim& ring) {
    const auto ops = ring.Requests();
    // Counts whole entries equal to "09" over the ring's life. The number never falls back on
    // unplugging, so a test compares totals: 1 after the first plug-in, 2 after the second.
    return static_cast<size_t>(std::count(ops.begin(), ops.end(), std::string("09")));
}

// Waits for the dock monitor's next `count` answers of the ring.
bool NextAnswers(MainWindow& w, int count) {
    // The spy starts here, so answers given before the call do not count. Tests that expect no
    // sync use this to give the window several more occasions to start one.
    QSignalSpy answers(&w.Dock(), &DockMonitor::deviceInfoChanged);
    return RunUntil([&] { return answers.count() >= count; }, 15000);
}

void Unplug(MainWindow& w, const DataFolder& data) {
    // The port changes before the event is sent, so whatever the event sets off already works with
    // the path that leads to no dock.
    w.Dock().SetConfiguredPort(data.Folder() + "no-dock");
    w.Dock().OnUsbEvent(UsbEvent::Removal);
}

// The simulated ring keeps running between plug-ins; plugging in only points the dock at its port
// and then reports the arrival.
void PlugIn(MainWindow& w, const RingSim& ring) {
    w.Dock().SetConfiguredPort(ring.Port());
    w.Dock().OnUsbEvent(UsbEvent::Arrival);
}

// A signed-in window on the stand-in service whose dock is not plugged in yet.
struct UnpluggedWindow {
    explicit UnpluggedWindow(bool syncOnPlugIn,
                             std::vector<std::string> ringOptions = {"--file", "77:4000"})
        : docked(std::move(ringOptions)) {
        // Written in the constructor body because the folder and the address come from docked,
        // which must exist first, and before Open, so the window starts with a dock path that
        // leads nowhere.
        docked.data.Settings("[Setting]\nDock=" + docked.data.Folder() +
                             "no-dock\nServer=" + docked.cloud.Url() +
                             "\n[Sync]\nOnPlugIn=" + (syncOnPlugIn ? "1" : "0") + "\n");
    }
    bool Open() {
        if (!docked.Open()) return false;
        // Nothing is in the dock, and the session is known, before anything is plugged in.
        return QTest::qWaitFor([this] {
            // Both are awaited because an unknown session makes the policy put off its decision.
            // The tests then begin from one fixed state, and a wait that runs out makes Open
            // return false.
            return docked.w().AccountSession().IsKnown() &&
                   Text(docked.w(), "lbl_Main_Status") == QStringLiteral("请连接充电座");
        });
    }
    DockedWindow docked;
};

} // namespace

// QtTest runs the private slots in the order declared, and one with a _data companion once per
// row. The first two tests ask the policy alone; the later ones drive a whole window.
class PlugInSyncTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogFile::GetInstance(); }

    void aPlugInIsDecidedOnce_data() {
        // The first six columns are the state's flags in the order of its fields after the port;
        // the last two are what the policy should make of them.
        QTest::addColumn<bool>("ringAnswers");
        QTest::addColumn<bool>("settingOn");
        QTest::addColumn<bool>("sessionKnown");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("syncRunning");
        QTest::addColumn<bool>("modalOpen");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("decided"); // the dock starts nothing more, whatever changes
        QTest::newRow("all set") << true << true << true << true << false << false << true << true;
        // Two refusals are final for this plug-in: the setting is off, or the user is known to be
        // signed out. Switching the setting on later does not start a sync until the dock is
        // plugged in again.
        QTest::newRow("setting off")
            << true << false << true << true << false << false << false << true;
        QTest::newRow("signed out")
            << true << true << true << false << false << false << false << true;
        // From here on the obstacle may pass by itself, so the plug-in stays undecided and a later
        // answer may still start the sync.
        QTest::newRow("no ring yet")
            << false << true << true << true << false << false << false << false;
        // signedIn is false here as in the row before last, but it means nothing until the session
        // is known, so this must not count as signed out.
        QTest::newRow("session not known yet")
            << true << true << false << false << false << false << false << false;
        QTest::newRow("a sync has the ring")
            << true << true << true << true << true << false << false << false;
        QTest::newRow("a dialog has the ring")
            << true << true << true << true << false << true << false << false;
    }
    void aPlugInIsDecidedOnce() {
        QFETCH(bool, ringAnswers);
        QFETCH(bool, settingOn);
        QFETCH(bool, sessionKnown);
        QFETCH(bool, signedIn);
        QFETCH(bool, syncRunning);
        QFETCH(bool, modalOpen);
        QFETCH(bool, starts);
        QFETCH(bool, decided);
        PlugInSyncPolicy policy;
        // Filled by position, and six of the fields are bool: two swapped values would still
        // compile and would test the wrong case.
        PlugInState state{"/dev/ttyUSB0", ringAnswers, settingOn, sessionKnown,
                          signedIn,       syncRunning, modalOpen};
        QCOMPARE(policy.Decide(state), starts);
        QCOMPARE(policy.Decide(state), false); // asked again at the next answer

        // Then everything lets it: only an undecided plug-in starts now.
        const PlugInState free{"/dev/ttyUSB0", true, true, true, true, false, false};
        // With "setting off", decided is true and nothing starts although the setting is now on.
        // With "no ring yet", decided is false and this call starts the sync, which settles the
        // plug-in for the call below.
        QCOMPARE(policy.Decide(free), !decided);
        QCOMPARE(policy.Decide(free), false);
        // Out and in again: a new plug-in.
        QCOMPARE(policy.Decide(PlugInState{}), false);
        QCOMPARE(policy.Decide(free), true);
        // Another dock is a new plug-in too.
        PlugInState other = free;
        other.port = "/dev/ttyUSB1";
        // No empty state lies between the two ports here: a changed port alone is enough to open a
        // new decision.
        QCOMPARE(policy.Decide(other), true);
        QCOMPARE(policy.Decide(other), false);
    }

    void aSyncTheUserStartedIsTheDocksSync() {
        PlugInSyncPolicy policy;
        const PlugInState free{"/dev/ttyUSB0", true, true, true, true, false, false};
        // A sync begun by other means uses up this port's plug-in, so the policy does not start a
        // second one right after it.
        policy.SyncStarted("/dev/ttyUSB0");
        QCOMPARE(policy.Decide(free), false);
        policy.SyncStarted(""); // no dock: nothing to count it for
        // The state without a dock clears the mark left by the first SyncStarted, so the same port
        // may start a sync again.
        QCOMPARE(policy.Decide(PlugInState{}), false);
        QCOMPARE(policy.Decide(free), true);
    }

    void theSwitchIsSavedAtOnce() {
        SignedOutWindow window;
        QVERIFY(window.Open());
        MainWindow& w = window.window;
        QCOMPARE(w.AppSettings().syncOnPlugIn, false); // off unless asked for
        Click(w, "TabSetting");
        auto* box = w.Form().Find<QCheckBox>("cb_sync_on_plug_in");
        // The tab has to be open for the box to be visible. QVERIFY leaves the test when the box
        // is null, so the lines below do not dereference it.
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("插入充电座后自动同步"));
        QVERIFY(!box->isChecked());
        const std::string ini = window.data.Folder() + "setting.ini";
        Click(w, "cb_sync_on_plug_in");
        // Read from the file while the window is open and the page still shown, so a value saved
        // only on leaving or closing would fail here.
        QCOMPARE(ReadIniValue(ini, L"Sync", L"OnPlugIn", L""), std::wstring(L"1"));
        QVERIFY(w.AppSettings().syncOnPlugIn);
        Click(w, "cb_sync_on_plug_in");
        // Off is stored as "0" rather than by removing the key: a missing key would give the empty
        // default.
        QCOMPARE(ReadIniValue(ini, L"Sync", L"OnPlugIn", L""), std::wstring(L"0"));
        QVERIFY(!w.AppSettings().syncOnPlugIn);
    }

    void aDockWithARingStartsOneSyncPerPlugIn() {
        // Declared before the window, so it is on the bus before a sync can end and goes away
        // after the window does.
        OnTheBus notifications;
        QVERIFY(notifications.Registered());
        UnpluggedWindow unplugged(true);
        QVERIFY(unplugged.Open());
        MainWindow& w = unplugged.docked.w();
        RingSim& ring = unplugged.docked.ring;
        // Set up before the plug-in so that no end of a sync is missed. Its count keeps growing,
        // hence 1 here and 2 after the second plug-in.
        QSignalSpy finished(&w.Sync(), &SyncController::finished);
        // Looked at or not, a sync the dock started is told.
        w.activateWindow();

        PlugIn(w, ring);
        QVERIFY(RunUntil([&] { return w.Sync().IsRunning(); }, 15000));
        QVERIFY(RunUntil([&] { return finished.count() == 1; }, 30000));
        QCOMPARE(Text(w, "sync_status"), QString("数据分析成功 ..."));
        QCOMPARE(unplugged.docked.cloud.Received("77.dat").size(), size_t{4012});
        QVERIFY(RunUntil([&] { return notifications.service.calls.size() == 1; }, 10000));
        // This reference lasts only until the next Notify, whose push_back may move the elements,
        // so it is read before the dock is plugged in again.
        const NotificationService::Call& call = notifications.service.calls[0];
        QCOMPARE(call.app, QString("korvi"));
        QCOMPARE(call.summary, QString("korvi"));
        QCOMPARE(call.body, QString("数据分析成功 ..."));
        QCOMPARE(call.icon, QString("org.korvi.Korvi"));

        // The dock stays: the ring is asked again and again, no sync starts.
        QVERIFY(NextAnswers(w, 3));
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"));
        QVERIFY(!w.Sync().IsRunning());
        // IsRunning tells only about this moment; the count also catches a sync that began and
        // ended in between.
        QCOMPARE(SyncsSeen(ring), size_t{1});

        // Out and in again: the next sync.
        Unplug(w, unplugged.docked.data);
        // Read without waiting: the removal has to show as soon as the event has been handled.
        QCOMPARE(Text(w, "lbl_Main_Status"), QString("请连接充电座"));
        PlugIn(w, ring);
        QVERIFY(RunUntil([&] { return finished.count() == 2; }, 30000));
        QCOMPARE(SyncsSeen(ring), size_t{2});
        QVERIFY(RunUntil([&] { return notifications.service.calls.size() == 2; }, 10000));
    }

    void noSyncStartsUnlessAskedForAndARingIsIn_data() {
        QTest::addColumn<bool>("settingOn");
        QTest::addColumn<QStringList>("ringOptions");
        QTest::addColumn<QString>("status");
        // Both rows expect the same status, because a dock counts as connected with or without a
        // ring. What the rows show is that neither the ring alone nor the setting alone starts a
        // sync.
        QTest::newRow("setting off")
            << false << QStringList{"--file", "77:4000"} << QString("已连接充电座 (korvi)");
        QTest::newRow("dock without a ring")
            << true << QStringList{"--file", "77:4000", "--no-ring"}
            << QString("已连接充电座 (korvi)");
    }
    void noSyncStartsUnlessAskedForAndARingIsIn() {
        QFETCH(bool, settingOn);
        QFETCH(QStringList, ringOptions);
        QFETCH(QString, status);
        std::vector<std::string> options;
        for (const QString& option : ringOptions)
            options.push_back(option.toStdString());
        UnpluggedWindow unplugged(settingOn, options);
        QVERIFY(unplugged.Open());
        MainWindow& w = unplugged.docked.w();
        PlugIn(w, unplugged.docked.ring);
        QVERIFY(NextAnswers(w, 3));
        QCOMPARE(Text(w, "lbl_Main_Status"), status);
        QVERIFY(!w.Sync().IsRunning());
        QCOMPARE(SyncsSeen(unplugged.docked.ring), size_t{0});
    }

    void aSyncEndedUnseenIsTold_data() {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("window minimised") << true;
        QTest::newRow("window looked at") << false;
    }
    void aSyncEndedUnseenIsTold() {
        QFETCH(bool, minimised);
        OnTheBus notifications;
        QVERIFY(notifications.Registered());
        DockedWindow docked({"--file", "77:4000"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        if (!minimised) {
            w.activateWindow();
            // Activation comes from the window system some time after the request, so the sync
            // must not start until it has taken effect.
            QTRY_VERIFY(w.isActiveWindow());
        }
        QSignalSpy finished(&w.Sync(), &SyncController::finished);
        Click(w, "btn_sync");
        // Minimised after the click, so the button is pressed in a shown window and the result
        // arrives in a hidden one.
        if (minimised) w.showMinimized();
        QVERIFY(RunUntil([&] { return finished.count() == 1; }, 30000));
        QCOMPARE(Text(w, "sync_status"), QString("数据分析成功 ..."));
        // A marker sent after the sync's end comes after anything it sent.
        QVERIFY(w.Notifier().Notify("korvi", "marker"));
        QVERIFY(RunUntil(
            [&] {
                // back() on an empty vector is undefined, so emptiness is tested first.
                return !notifications.service.calls.empty() &&
                       notifications.service.calls.back().body == "marker";
            },
            10000));
        // Minimised gives the sync's message and the marker, 2; looked at gives the marker alone,
        // 1. This proves that nothing was sent without waiting out a fixed time.
        QCOMPARE(notifications.service.calls.size(), size_t{minimised ? 2u : 1u});
        if (minimised) {
            QCOMPARE(notifications.service.calls[0].body, QString("数据分析成功 ..."));
            QCOMPARE(notifications.service.calls[0].app, QString("korvi"));
        }
    }

    void withoutANotificationServiceALineIsLogged() {
        // A service the bus can start on demand would answer the call, and the ServiceUnknown
        // error expected below would never come.
        const QStringList activatable =
            QDBusConnection::sessionBus().interface()->activatableServiceNames();
        if (activatable.contains("org.freedesktop.Notifications"))
            QSKIP("this bus starts a notification service on demand");
        DockedWindow docked({"--file", "77:4000"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QSignalSpy answered(&w.Notifier(), &DesktopNotifier::answered);
        Click(w, "btn_sync");
        w.showMinimized();
        QVERIFY(RunUntil([&] { return answered.count() == 1; }, 30000));
        // The signal carries the id and the error name; a failed call reports id 0.
        QCOMPARE(answered[0][0].toUInt(), 0u);
        QCOMPARE(answered[0][1].toString(), QString("org.freedesktop.DBus.Error.ServiceUnknown"));
        const auto log = LogMessages();
        QVERIFY(std::find(log.begin(), log.end(),
                          "notification not shown: org.freedesktop.DBus.Error.ServiceUnknown") !=
                log.end());
        QVERIFY(!QApplication::activeModalWidget()); // no dialog about it
    }
};

// The application object must exist before any widget is made. qExec returns the number of failed
// tests, so the exit code is 0 only when none failed.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PlugInSyncTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "plug_in_sync_test.moc"
