// Every control of the main window (each page) and of its dialogs has a name
// a screen reader can say and is reached with Tab; the keyboard alone starts
// a sync, chooses the pages and closes the dialogs. Real windows on the
// offscreen platform, against the ring simulator and the stand-in service.
#include "mainwnd/firmware_dialog.h"
#include "mainwnd/main_window.h"
#include "shell/log_file.h"
#include "ui/message_dialog.h"
#include "web/login_dialog.h"
#include "web/web_engine.h"
#include "web/web_page_dialog.h"
#include "web/web_view.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace korvi;
using namespace window_test;

namespace {

// The controls a user acts on: the usual ones and the home page's cells,
// which open their pages. A spin box's or combo box's own line edit is part
// of that control.
bool Interactive(const QWidget* w) {
    if (w->property("uiClass").toString() == QLatin1String("Cell")) return true;
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return !qobject_cast<const QAbstractSpinBox*>(edit->parentWidget()) &&
               !qobject_cast<const QComboBox*>(edit->parentWidget());
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QSlider*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTabBar*>(w);
}

// What a screen reader calls the control. On Linux a combo box's own name is
// the item it shows; what it is for comes from its label (the label's buddy),
// through the Label relation.
QString AccessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a) return {};
    if (!qobject_cast<QComboBox*>(w)) return a->text(QAccessible::Name);
    const auto labels = a->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

// A name a screen reader can say: a word, not a symbol such as "×" or "...".
bool Sayable(const QString& name) {
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

QString Describe(QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
}

// The enabled, shown controls of a window.
QList<QWidget*> ControlsOf(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && Interactive(w)) controls << w;
    return controls;
}

// What keeps a control from a screen reader or the keyboard, one line each.
QStringList ProblemsOf(QWidget* window) {
    QStringList problems;
    for (QWidget* w : ControlsOf(window)) {
        const QString name = AccessibleName(w);
        if (!Sayable(name))
            problems << Describe(w) + QStringLiteral(": no accessible name (\"%1\")").arg(name);
        if (!(w->focusPolicy() & Qt::TabFocus))
            problems << Describe(w) + QStringLiteral(": not reached with Tab");
    }
    return problems;
}

// Presses Tab once: the widget that has the focus then. Within a web page
// the page moves its own focus first and gives it back to the window after
// its last link, through the page's process: that comes as an event later.
QWidget* NextFocus() {
    QWidget* from = QApplication::focusWidget();
    if (!from) return nullptr;
    QTest::keyClick(from, Qt::Key_Tab);
    RunUntil([from] { return QApplication::focusWidget() != from; }, 3000);
    return QApplication::focusWidget();
}

// The widgets Tab visits from the one with the focus until it is back there
// (or stays in one widget for 20 presses).
QList<QWidget*> TabCycle() {
    QList<QWidget*> seen;
    QWidget* start = QApplication::focusWidget();
    int stay = 0;
    for (QWidget* at = start; at && seen.size() < 400 && stay < 20;) {
        if (!seen.contains(at)) seen << at;
        QWidget* next = NextFocus();
        stay = next == at ? stay + 1 : 0;
        at = next;
        if (at == start) break;
    }
    return seen;
}

// The controls of the window that Tab never reaches from where the focus is.
QStringList UnreachedIn(QWidget* window) {
    const QList<QWidget*> cycle = TabCycle();
    QStringList unreached;
    for (QWidget* w : ControlsOf(window))
        if (!cycle.contains(w)) unreached << Describe(w);
    return unreached;
}

// Presses Tab until target has the focus; false when it never gets it.
bool TabTo(QWidget* target) {
    const QList<QWidget*> cycle = TabCycle(); // ends where it started
    if (!target || !cycle.contains(target)) return false;
    while (QApplication::focusWidget() != target)
        if (!NextFocus()) return false;
    return true;
}

bool InWebPage(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<const WebView*>(w)) return true;
    return false;
}

// Presses a key on whatever has the keyboard focus.
void Press(Qt::Key key) {
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, key);
}

// What a dialog showed and how it went.
struct DialogVisit {
    QStringList problems{"the dialog never opened"};
    QStringList unreached;
    QString failure;
    // Where the keys were when the dialog opened: a control's name, or
    // "page" for the dialog's web page.
    QString firstFocus;
    // Empty when the dialog named and reached everything and went.
    QString Faults() const {
        QStringList faults = problems;
        if (!failure.isEmpty()) faults << failure;
        if (!unreached.isEmpty()) faults << "Tab never reaches " + unreached.join(", ");
        if (QApplication::activeModalWidget()) faults << "a dialog is still open";
        return faults.join("\n");
    }
};

// Looks at a dialog that has just opened, then closes it from the keyboard:
// Escape where the focus is, or Tab to the button named how and Space.
void VisitAndClose(QDialog* dialog, const QString& how, DialogVisit& visit) {
    const QPointer<QDialog> open(dialog);
    if (!RunUntil([dialog] { return dialog->isActiveWindow(); }, 10000)) {
        visit.failure = "the dialog never became the active window";
        dialog->reject();
        return;
    }
    visit.problems = ProblemsOf(dialog);
    // Window switchers and screen readers name the dialog by its title.
    if (!Sayable(dialog->windowTitle()) ||
        !Sayable(QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name)))
        visit.problems << QStringLiteral("the dialog has no title");
    if (QWidget* first = QApplication::focusWidget())
        visit.firstFocus = InWebPage(first) ? QStringLiteral("page") : AccessibleName(first);
    // A web page keeps Tab among its links (it hands the focus back after
    // its last one, which the offscreen platform's page never does): the walk
    // starts at the dialog's first control, and the page comes after them.
    if (InWebPage(QApplication::focusWidget()))
        for (QWidget* w : dialog->findChildren<QWidget*>())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && !InWebPage(w)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
    visit.unreached = UnreachedIn(dialog);
    const QString focus =
        QApplication::focusWidget() ? Describe(QApplication::focusWidget()) : "nothing";
    if (how == "escape") {
        Press(Qt::Key_Escape);
    } else {
        QAbstractButton* button = nullptr;
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->isVisible() && AccessibleName(b) == how) button = b;
        if (!button || !TabTo(button))
            visit.failure = "Tab never reaches the button " + how;
        else
            Press(Qt::Key_Space);
    }
    // A key the web page had first comes back from the page's process.
    if (!RunUntil([open] { return !open || !open->isVisible(); }, 20000)) {
        if (visit.failure.isEmpty())
            visit.failure = how + " left the dialog open (the focus was on " + focus + ")";
        if (open) open->reject();
    }
}

// Makes w the active window, with the keyboard focus in it.
bool Active(QWidget& w) {
    w.activateWindow();
    return RunUntil(
        [&w] {
            return w.isActiveWindow() && QApplication::focusWidget() &&
                   w.isAncestorOf(QApplication::focusWidget());
        },
        10000);
}

// Whether the focus draws a frame: along each side of the control, within
// its outer 4 pixels, the colour changes plainly (a line the eye finds), not
// a sliver on one side. Empty when it does; else the sides without.
QString FrameSeen(const QImage& focused, const QImage& unfocused) {
    auto plain = [&](int x, int y) {
        const QColor a = focused.pixelColor(x, y), b = unfocused.pixelColor(x, y);
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) >
               150;
    };
    const int w = focused.width(), h = focused.height(), depth = 4;
    // How much of a side's length has a plain change within the strip.
    auto along = [&](bool horizontal, bool farSide) {
        const int length = horizontal ? w : h;
        int marked = 0;
        for (int i = 0; i < length; ++i) {
            bool any = false;
            for (int d = 0; d < depth && !any; ++d) {
                const int across = farSide ? (horizontal ? h : w) - 1 - d : d;
                any = horizontal ? plain(i, across) : plain(across, i);
            }
            marked += any;
        }
        return marked * 10 >= length * 7; // rounded corners leave some out
    };
    QStringList missing;
    if (!along(true, false)) missing << "top";
    if (!along(true, true)) missing << "bottom";
    if (!along(false, false)) missing << "left";
    if (!along(false, true)) missing << "right";
    return missing.isEmpty() ? QString() : "no frame at the " + missing.join(", ");
}

// Waits until the view's page has loaded a web address and holds the
// keyboard focus (given to it if the dialog had put it elsewhere). The
// page's process answers the question, later.
bool LoadedAndFocused(WebView* view) {
    for (;;) {
        auto state = std::make_shared<QString>();
        view->RunJavaScript(QStringLiteral("document.readyState"),
                            [state](const QVariant& v) { *state = v.toString(); });
        if (!RunUntil([state] { return !state->isEmpty(); }, 20000)) return false;
        if (*state == QLatin1String("complete") && view->PageUrl().scheme().startsWith("http"))
            break;
        QSignalSpy loads(view, &WebView::loadFinished);
        if (!loads.wait(20000)) return false;
    }
    if (!InWebPage(QApplication::focusWidget())) view->setFocus(Qt::OtherFocusReason);
    return RunUntil([] { return InWebPage(QApplication::focusWidget()); }, 10000);
}

// Presses Escape on the widget in the web page that has the keyboard focus;
// what is wrong when the dialog stays open.
QString EscapeFromThePage(QDialog* dialog, WebView* view) {
    const QPointer<QDialog> open(dialog);
    if (!RunUntil([dialog] { return dialog->isActiveWindow(); }, 10000))
        return "the dialog never became the active window";
    if (!LoadedAndFocused(view)) return "the page never loaded with the focus in it";
    QWidget* focus = QApplication::focusWidget();
    const QString where = Describe(focus);
    QTest::keyClick(focus, Qt::Key_Escape);
    // A key the page passes on comes back from the page's process.
    if (RunUntil([open] { return !open || !open->isVisible(); }, 20000)) return {};
    if (open) open->reject();
    return "Escape on " + where + " left the dialog open";
}

} // namespace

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
