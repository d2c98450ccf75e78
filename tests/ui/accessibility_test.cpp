// Every control of the main window (each page) and of its dialogs has a name
// a screen reader can say and is reached with Tab; the home cells are
// buttons to it. Real windows on the offscreen platform, against the ring
// simulator and the stand-in service.
#include "accessibility_fixture.h"

using namespace a11y_test;

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // No keyring here: the plain token of session.ini is the session.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }

    void everyPageNamesItsControlsAndTabReachesThem_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("shown"); // a control the page shows
        QTest::newRow("signed out, home") << false << "TabHome"
                                          << "btn_login";
        QTest::newRow("signed out, health") << false << "TabHealth"
                                            << "btn_login2";
        QTest::newRow("signed out, community") << false << "TabCommunity"
                                               << "btn_login2";
        QTest::newRow("signed out, setting") << false << "TabSetting"
                                             << "cb_clock_hour_1";
        QTest::newRow("signed in, home") << true << "TabHome"
                                         << "btn_sync";
        QTest::newRow("signed in, setting") << true << "TabSetting"
                                            << "btn_logout";
    }
    void everyPageNamesItsControlsAndTabReachesThem() {
        QFETCH(bool, signedIn);
        QFETCH(QString, tab);
        QFETCH(QString, shown);
        CloudSim cloud;
        DataFolder data;
        // With the production line's label button.
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n[Zebar]\nShow=1\n");
        if (signedIn) data.SignIn();
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QVERIFY(Active(w));
        Click(w, tab.toUtf8().constData());
        QTRY_VERIFY(Visible(w, shown.toUtf8().constData()));
        QVERIFY(Visible(w, "btn_export"));
        QVERIFY(ControlsOf(&w).size() > 8);
        const QStringList problems = ProblemsOf(&w);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        const QStringList unreached = UnreachedIn(&w);
        QVERIFY2(unreached.isEmpty(), qPrintable("Tab never reaches " + unreached.join(", ")));
    }

    // Symbols and controls without a text of their own are named for what
    // they do.
    void controlsWithoutWordsAreNamedForWhatTheyDo() {
        DataFolder data;
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        Click(w, "TabSetting");
        const struct {
            const char* control;
            const char* name;
        } cases[] = {
            {"closebtn", "关闭"},
            {"minbtn", "最小化"},
            {"btn_refresh", "刷新"},
            {"TabHome", "首页"},
            {"TabSetting", "我的"},
            {"btn_sync", "同步"},
            {"cb_user_height", "身高"},
            {"cb_user_gender", "性别"},
            {"cb_clock_hour_1", "闹钟1 小时"},
            {"cb_clock_min_3", "闹钟3 分钟"},
            {"cb_clock_switch_2", "闹钟2 开关"},
            {"cb_clock_week7_3", "闹钟3 周日"},
            {"btn_firmware", "升级固件"},
        };
        for (const auto& c : cases) {
            QWidget* control = w.Form().Find(c.control);
            QVERIFY2(control, c.control);
            QCOMPARE(AccessibleName(control), QString::fromUtf8(c.name));
        }
        // The switches say whether they are on.
        QAccessibleInterface* alarm =
            QAccessible::queryAccessibleInterface(w.Form().Find("cb_clock_switch_1"));
        QVERIFY(alarm->state().checkable);
        // ... in words as well as colour, to the eye and to a screen reader,
        // however they are switched.
        auto* alarmSwitch = w.Form().Find<QAbstractButton>("cb_clock_switch_1");
        for (int round = 0; round < 2; ++round) {
            const QString said = alarmSwitch->isChecked() ? "关" : "开"; // selected means off
            QCOMPARE(alarm->text(QAccessible::Description), said);
            QCOMPARE(alarmSwitch->text(), said);
            alarm->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
    }

    // The home cells open pages when pressed: to a screen reader they are
    // buttons, with a press that opens the page as a click does.
    void theHomeCellsAreButtons() {
        CloudSim cloud;
        DataFolder data;
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        data.SignIn();
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        int cells = 0;
        for (QWidget* cell : w.findChildren<QWidget*>()) {
            if (cell->property("uiClass").toString() != QLatin1String("Cell")) continue;
            ++cells;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(cell);
            QVERIFY2(a && a->role() == QAccessible::Button, qPrintable(cell->objectName()));
            QVERIFY2(Sayable(a->text(QAccessible::Name)), qPrintable(cell->objectName()));
            QVERIFY2(a->actionInterface() && a->actionInterface()->actionNames().contains(
                                                 QAccessibleActionInterface::pressAction()),
                     qPrintable(cell->objectName()));
        }
        QVERIFY(cells > 0);
        QWidget* cell = w.Form().Find("cell1");
        QTRY_VERIFY_WITH_TIMEOUT(!HomeDashboard::AddressOf(cell).isEmpty(), 20000);
        QVERIFY(Active(w));
        QAccessible::queryAccessibleInterface(cell)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        QVERIFY(w.WebPages() && w.WebPages()->isVisible());
        w.WebPages()->Clear();
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine(); // the login page and the web page dialog
    QApplication app(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "accessibility_test.moc"
