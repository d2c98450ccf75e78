// The keyboard alone starts a sync, chooses the pages, opens the home cells'
// pages and closes every dialog, from anywhere in it (a web page too); the
// focus is seen. Real windows on the offscreen platform, against the ring
// simulator and the stand-in service.
#include "accessibility_fixture.h"

using namespace a11y_test;

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // No keyring here: the plain token of session.ini is the session.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }

    void theKeyboardReachesTheSyncButtonAndStartsASync() {
        DockedWindow docked({"--file", "77:4000"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QVERIFY(Active(w));
        QVERIFY(QApplication::focusWidget());
        auto* sync = w.Form().Find<QAbstractButton>("btn_sync");
        QVERIFY(TabTo(sync));
        Press(Qt::Key_Space);
        QVERIFY(w.Sync().IsRunning());
        QCOMPARE(AccessibleName(sync), QString("取消"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sync().IsRunning(), 30000);
        QCOMPARE(Text(w, "sync_status"), QString("数据分析成功 ..."));
        QCOMPARE(AccessibleName(sync), QString("同步"));
        QCOMPARE(docked.cloud.Received("77.dat").size(), size_t{4012});
    }

    void theHomeCellsOpenTheirPagesFromTheKeyboard() {
        CloudSim cloud;
        DataFolder data;
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        data.SignIn();
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        const struct {
            const char* cell;
            Qt::Key key;
        } cases[] = {
            {"cell1", Qt::Key_Return}, {"cell4", Qt::Key_Space}, {"HL_Tips", Qt::Key_Enter}};
        for (const auto& c : cases) {
            QWidget* cell = w.Form().Find(c.cell);
            // Once the service's summary has given the cell its page.
            QTRY_VERIFY_WITH_TIMEOUT(!HomeDashboard::AddressOf(cell).isEmpty(), 20000);
            QVERIFY(Active(w));
            QVERIFY2(TabTo(cell), c.cell);
            Press(c.key);
            WebPageDialog* dialog = w.WebPages();
            QVERIFY2(dialog->isVisible(), c.cell);
            DialogVisit visit;
            VisitAndClose(dialog, "escape", visit);
            QVERIFY2(visit.Faults().isEmpty(), qPrintable(visit.Faults()));
        }
    }

    void thePageTabsAreChosenFromTheKeyboard() {
        DataFolder data;
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QVERIFY(Active(w));
        const struct {
            const char* tab;
            int page;
        } cases[] = {{"TabSetting", kPageSetting},
                     {"TabHealth", kPageHealth},
                     {"TabCommunity", kPageCommunity},
                     {"TabHome", kPageHome}};
        for (const auto& c : cases) {
            QVERIFY2(TabTo(w.Form().Find(c.tab)), c.tab);
            Press(Qt::Key_Space);
            QCOMPARE(w.CurrentPage(), c.page);
            QCOMPARE(w.Form().Find<QStackedWidget>("LeftTab")->currentIndex(), c.page);
            QVERIFY(w.Form().Find<QAbstractButton>(c.tab)->isChecked());
        }
    }

    // The message dialog of every kind: named controls, all reached with
    // Tab, and "×" pressed from the keyboard does what its click does.
    void messageDialogsByKeyboard_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("ok, space") << int(MSG_OK) << int(Qt::Key_Space) << 1;
        QTest::newRow("ok-cancel, enter") << int(MSG_OK_CANCEL) << int(Qt::Key_Return) << 2;
        QTest::newRow("ok-cancel, space") << int(MSG_OK_CANCEL) << int(Qt::Key_Space) << 2;
        QTest::newRow("continue, enter") << int(MSG_CONTINUE) << int(Qt::Key_Return) << 2;
        QTest::newRow("continue disabled, space")
            << int(MSG_CONTINUE_DISABLED) << int(Qt::Key_Space) << 2;
        QTest::newRow("long ok, enter") << int(MSG_LONG_OK) << int(Qt::Key_Return) << 1;
        QTest::newRow("long ok-cancel, enter")
            << int(MSG_LONG_OK_CANCEL) << int(Qt::Key_Return) << 2;
    }
    void messageDialogsByKeyboard() {
        QFETCH(int, kind);
        QFETCH(int, key);
        QFETCH(int, result);
        QWidget owner;
        owner.resize(800, 694);
        owner.setFocusPolicy(Qt::StrongFocus); // something to have the focus
        owner.show();
        QStringList problems{"not shown"};
        QStringList unreached;
        QString titleCloseName, dialogName;
        bool startedOnTitleClose = true;
        bool reachedTitleClose = false;
        QVERIFY(Active(owner));
        OnNextModal([&](QDialog* dialog) {
            QAbstractButton* titleClose =
                dialog->findChildren<QAbstractButton*>("closebtn").first();
            titleCloseName = AccessibleName(titleClose);
            dialogName = dialog->windowTitle(); // what a screen reader names the dialog by
            RunUntil([dialog] { return dialog->isActiveWindow(); }, 10000);
            problems = ProblemsOf(dialog);
            unreached = UnreachedIn(dialog);
            // The focus starts on a choice, never on "×".
            startedOnTitleClose = titleClose->hasFocus();
            reachedTitleClose = TabTo(titleClose);
            if (reachedTitleClose) Press(Qt::Key(key));
            if (dialog->isVisible()) dialog->close();
        });
        const int got = ShowMessageDialog(&owner, "文本", kind);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        QVERIFY2(unreached.isEmpty(), qPrintable("Tab never reaches " + unreached.join(", ")));
        QCOMPARE(titleCloseName, QString("关闭"));
        QCOMPARE(dialogName, QString("提示"));
        QVERIFY(!startedOnTitleClose);
        QVERIFY(reachedTitleClose);
        QCOMPARE(got, result);
    }

    void theFirmwareDialogByKeyboard() {
        DockedWindow docked({"--version", "37"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), QString("已连接充电座 (korvi)"));
        Click(w, "TabSetting");
        for (const char* how : {"escape", "取消", "关闭"}) {
            DialogVisit visit;
            OnNextModal([&](QDialog* dialog) {
                auto* firmware = qobject_cast<FirmwareDialog*>(dialog);
                // Once the service has told the newest version.
                RunUntil(
                    [firmware] { return !firmware || firmware->StatusText() != "检查最新版本..."; },
                    30000);
                VisitAndClose(dialog, how, visit);
            });
            QVERIFY(Active(w)); // again once the last dialog has gone
            QVERIFY(TabTo(w.Form().Find("btn_firmware")));
            Press(Qt::Key_Space); // returns once the dialog has gone
            QVERIFY2(visit.Faults().isEmpty(), qPrintable(how + (": " + visit.Faults())));
            // Enter at once cancels; it never starts an update.
            QCOMPARE(visit.firstFocus, QString("取消"));
        }
    }

    void theLoginDialogByKeyboard() {
        SignedOutWindow signedOut;
        QVERIFY(signedOut.Open());
        MainWindow& w = signedOut.window;
        for (const char* how : {"escape", "取消", "关闭"}) {
            DialogVisit visit;
            QString name;
            OnNextModal([&](QDialog* dialog) {
                name = dialog->windowTitle();
                VisitAndClose(dialog, how, visit);
            });
            QVERIFY(Active(w));
            QVERIFY(TabTo(w.Form().Find("btn_login")));
            Press(Qt::Key_Space);
            QVERIFY2(visit.Faults().isEmpty(), qPrintable(how + (": " + visit.Faults())));
            QCOMPARE(name, QString("登录"));
            QVERIFY(!w.IsLoggedIn());
            QCOMPARE(visit.firstFocus, QString("page")); // where the sign-in is typed
        }
    }

    void theWebPageDialogByKeyboard() {
        SignedOutWindow signedOut;
        QVERIFY(signedOut.Open());
        MainWindow& w = signedOut.window;
        for (const char* how : {"escape", "取消", "关闭"}) {
            QVERIFY(Active(w)); // where a click on a home cell comes from
            w.OpenWebPage(QString::fromStdString(signedOut.cloud.Url() + "/"));
            WebPageDialog* dialog = w.WebPages();
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->windowTitle(), QString("网页"));
            DialogVisit visit;
            VisitAndClose(dialog, how, visit);
            QVERIFY2(visit.Faults().isEmpty(), qPrintable(how + (": " + visit.Faults())));
            QVERIFY(!dialog->isVisible());
        }
    }

    // The page has the keys, and Escape still closes its dialog.
    void escapeInsideAWebPageClosesItsDialog() {
        SignedOutWindow signedOut;
        QVERIFY(signedOut.Open());
        MainWindow& w = signedOut.window;
        QVERIFY(Active(w));
        QString login = "the login dialog never opened";
        OnNextModal([&login](QDialog* dialog) {
            login = EscapeFromThePage(dialog, qobject_cast<LoginDialog*>(dialog)->View());
        });
        Click(w, "btn_login"); // returns once the dialog has gone
        QVERIFY2(login.isEmpty(), qPrintable("login: " + login));
        QVERIFY(!w.IsLoggedIn());

        QVERIFY(Active(w));
        w.OpenWebPage(QString::fromStdString(signedOut.cloud.Url() + "/"));
        WebPageDialog* pages = w.WebPages();
        QVERIFY(pages->isVisible());
        const QString page = EscapeFromThePage(pages, pages->View());
        QVERIFY2(page.isEmpty(), qPrintable("web page: " + page));
        QVERIFY(!pages->isVisible());
    }

    // Where the keys are is seen on the controls the window draws itself,
    // the selected page tab too: a frame all around, not a sliver of colour.
    void theFocusIsSeenAsAFrame() {
        CloudSim cloud;
        DataFolder data;
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        data.SignIn(); // the history page is the account's
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QVERIFY(Active(w));
        const struct {
            const char* page; // the tab chosen first
            const char* control;
        } cases[] = {
            {"TabHome", "TabHome"},    // the selected tab
            {"TabHome", "TabSetting"}, // a tab not selected
            {"TabSetting", "cb_clock_switch_1"},
            {"TabHistory", "btn_history_table"},
            {"TabHistory", "btn_history_week"}, // chosen
        };
        QWidget* elsewhere = w.Form().Find("btn_refresh");
        for (const auto& c : cases) {
            Click(w, c.page);
            QWidget* control = w.Form().Find(c.control);
            QVERIFY2(control && control->isVisible(), c.control);
            control->setFocus(Qt::TabFocusReason);
            QVERIFY2(RunUntil([control] { return control->hasFocus(); }, 10000), c.control);
            const QImage focused = control->grab().toImage();
            elsewhere->setFocus(Qt::TabFocusReason);
            QVERIFY(RunUntil([elsewhere] { return elsewhere->hasFocus(); }, 10000));
            const QImage unfocused = control->grab().toImage();
            QCOMPARE(focused.size(), unfocused.size());
            const QString seen = FrameSeen(focused, unfocused);
            QVERIFY2(seen.isEmpty(), qPrintable(QString(c.control) + ": " + seen));
        }
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine(); // the login page and the web page dialog
    QApplication app(argc, argv);
    KeyboardTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "keyboard_test.moc"
