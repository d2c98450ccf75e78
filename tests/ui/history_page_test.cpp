// The History page on the offscreen platform: a week of recorded days drawn
// (a missing day left blank), said by the keyboard and to screen readers,
// the same figures as a table, the range switch, the CSV export, and the
// page following the session. The home summary the stand-in service sends
// goes into the history too.
#include "sync/history_keeper.h"
#include "sync/history_table.h"
#include "sync/pending_replies.h"
#include "sync/summary_history.h"
#include "ui/history_chart.h"
#include "web/web_engine.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>

#include <memory>

using namespace window_test;

namespace {

const HistoryAccount kAccount{"mobile", "10086"};

// A summary of that day with these steps and sleep.
DaySummary Day(const std::string& day, double steps, double sleep) {
    DaySummary summary;
    summary.day = day;
    summary.time = "07:30:00";
    summary.rows[kRowSteps - 1] = {true, "步数", FormatFigure(steps), "步", steps};
    summary.rows[kRowHeart - 1] = {true, "心率", "70", "bpm", 70};
    summary.rows[kRowSleep - 1] = {true, "睡眠", FormatFigure(sleep), "小时", sleep};
    summary.rows[kRowWater - 1] = {true, "水份", "60", "%", 60};
    summary.rows[kRowMood - 1] = {true, "情绪", "开心", "", std::nullopt};
    return summary;
}

// The days before today, n back: 6 … 1; 3 has no summary. Today's comes
// from the service.
const std::pair<int, double> kWeek[] = {{6, 4000}, {5, 5000}, {4, 6000}, {2, 10000}, {1, 3000}};

void RecordWeek(const std::string& folder) {
    SummaryHistory history;
    QVERIFY2(history.Open(folder), history.Error().c_str());
    const std::string today = LocalDay(std::time(nullptr));
    for (const auto& [back, steps] : kWeek)
        QCOMPARE(history.Record(kAccount, Day(DayBefore(today, back), steps, 7 + back / 2.0)),
                 RecordResult::Recorded);
}

QString Name(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Opens the window on the History page and waits for its days.
bool OpenOnHistory(SignedInWindow& window) {
    if (!window.Open()) return false;
    QSignalSpy shown(&window.window->History(), &HistoryPage::shown);
    Click(window.window, "TabHistory");
    return shown.wait(30000);
}

QRgb PixelAt(QWidget* widget, const QPoint& point) {
    return widget->grab().toImage().pixel(point);
}

} // namespace

class HistoryPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogFile::GetInstance(); }

    void aWeekOfRecordedDaysIsDrawnSaidAndExported() {
        SignedInWindow window;
        RecordWeek(window.data.Folder());
        QVERIFY(window.Open());
        MainWindow& w = window.window;
        // Today's summary, from the service, is in the history before the
        // page is looked at.
        QSignalSpy recorded(&w.Home(), &HomeDashboard::summaryRecorded);
        QVERIFY(recorded.wait(30000));

        // The fifth tab, a Tab stop named like the others, opens with Space.
        auto* tab = w.Form().Find<QAbstractButton>("TabHistory");
        QVERIFY(tab);
        QCOMPARE(Name(tab), QStringLiteral("历史"));
        QVERIFY(tab->focusPolicy() & Qt::TabFocus);
        QSignalSpy shown(&w.History(), &HistoryPage::shown);
        w.activateWindow();
        tab->setFocus();
        QTest::keyClick(tab, Qt::Key_Space);
        QVERIFY(shown.wait(30000));
        QCOMPARE(w.CurrentPage(), int(kPageHistory));
        QVERIFY(Visible(w, "historyContent"));
        QVERIFY(!Visible(w, "VL_LOGIN"));
        QVERIFY(!Visible(w, "history_empty"));

        // Four charts, each named for screen readers, a week each.
        for (const char* name : {"chart_steps", "chart_heart", "chart_sleep", "chart_water"}) {
            auto* chart = w.Form().Find<HistoryChart>(name);
            QVERIFY2(chart && chart->isVisible(), name);
            QCOMPARE(chart->DayCount(), 7);
            QVERIFY2(!Name(chart).isEmpty(), name);
        }
        auto* steps = w.Form().Find<HistoryChart>("chart_steps");
        QCOMPARE(Name(steps), QStringLiteral("步数"));
        // The average of the six days with a figure (the blank one is no zero).
        QCOMPARE(steps->accessibleDescription(), QStringLiteral("平均 6038 步"));

        // A bar where a day has a figure, taller for more; nothing where it has none.
        const QRgb bar = HistoryChart::BarColour().rgb();
        for (int i = 0; i < 7; ++i) {
            const QRect slot = steps->DaySlot(i);
            const QRgb foot = PixelAt(steps, QPoint(slot.center().x(), slot.bottom() - 1));
            if (i == 3)
                QVERIFY2(foot != bar, "the day without a summary is blank");
            else
                QVERIFY2(foot == bar, qPrintable(QStringLiteral("no bar on day %1").arg(i)));
        }
        auto barTop = [steps, bar](int i) {
            const QRect slot = steps->DaySlot(i);
            const QImage image = steps->grab().toImage();
            int y = slot.bottom() - 1;
            while (y > slot.top() && image.pixel(slot.center().x(), y - 1) == bar)
                --y;
            return y;
        };
        QVERIFY(barTop(4) < barTop(0)); // 10000 steps over 4000
        QVERIFY(barTop(5) > barTop(0)); // 3000 under 4000

        // The keyboard says each day: End for today, Left back to the blank one.
        const std::string today = LocalDay(std::time(nullptr));
        steps->setFocus();
        QTest::keyClick(steps, Qt::Key_End);
        QCOMPARE(steps->SelectedText(),
                 QString::fromStdString(today) + QStringLiteral("：8230 步"));
        QTest::keyClick(steps, Qt::Key_Left);
        QTest::keyClick(steps, Qt::Key_Left);
        QTest::keyClick(steps, Qt::Key_Left);
        QCOMPARE(steps->Selected(), 3);
        QCOMPARE(steps->SelectedText(),
                 QString::fromStdString(DayBefore(today, 3)) + QStringLiteral("：无数据"));
        QVERIFY(steps->accessibleDescription().endsWith(QStringLiteral("：无数据")));
        QTest::keyClick(steps, Qt::Key_Home);
        QCOMPARE(steps->SelectedText(),
                 QString::fromStdString(DayBefore(today, 6)) + QStringLiteral("：4000 步"));
        // The mouse says the day under it.
        QTest::mouseMove(steps, steps->DaySlot(4).center());
        QTRY_COMPARE(steps->Selected(), 4);
        QCOMPARE(steps->SelectedText(),
                 QString::fromStdString(DayBefore(today, 2)) + QStringLiteral("：10000 步"));
        auto* sleep = w.Form().Find<HistoryChart>("chart_sleep");
        sleep->Select(0);
        QCOMPARE(sleep->SelectedText(),
                 QString::fromStdString(DayBefore(today, 6)) + QStringLiteral("：10 小时"));

        // The same figures as a table, one key away: newest first, the blank
        // day not among them.
        auto* toggle = w.Form().Find<QAbstractButton>("btn_history_table");
        QCOMPARE(Name(toggle), QStringLiteral("以表格显示"));
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        auto* views = w.Form().Find<QStackedWidget>("history_views");
        QCOMPARE(views->currentIndex(), 1);
        auto* table = w.Form().Find<QTableWidget>("history_table");
        QVERIFY(table->isVisible());
        QCOMPARE(Name(table), QStringLiteral("历史表格"));
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(table->item(0, 0)->text(), QString::fromStdString(today));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("8230 步"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("7.5 小时"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("3000 步"));
        QCOMPARE(table->item(5, 0)->text(), QString::fromStdString(DayBefore(today, 6)));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("步数"));
        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(views->currentIndex(), 0);
        // A screen reader's actions switch the view as the key does: the
        // button's state and the view shown are one.
        QAccessibleActionInterface* actions =
            QAccessible::queryAccessibleInterface(toggle)->actionInterface();
        QVERIFY(actions);
        for (const QString& action : {QAccessibleActionInterface::toggleAction(),
                                      QAccessibleActionInterface::pressAction()}) {
            actions->doAction(action);
            QTRY_VERIFY2(toggle->isChecked(), qPrintable(action));
            QVERIFY2(views->currentIndex() == 1, qPrintable(action));
            actions->doAction(action);
            QTRY_VERIFY2(!toggle->isChecked(), qPrintable(action));
            QVERIFY2(views->currentIndex() == 0, qPrintable(action));
        }

        // The shown range goes to the file chosen, whole.
        const std::string csv = window.data.Folder() + "week.csv";
        OnNextModal([csv](QDialog* dialog) { ChooseFile(dialog, QString::fromStdString(csv)); });
        Click(w, "btn_history_export");
        const std::string written = ReadFile(csv);
        QCOMPARE(std::count(written.begin(), written.end(), '\n'), 7L); // header + 6 days
        QVERIFY(written.rfind("date,time,steps,", 0) == 0);
        QVERIFY(written.find(DayBefore(today, 6) + ",07:30:00,4000,60,70,10,开心,\r\n") !=
                std::string::npos);
        QVERIFY(written.find(DayBefore(today, 3)) == std::string::npos);
        QCOMPARE(Text(w, "history_status"),
                 QStringLiteral("已导出 6 天：") + QString::fromStdString(csv));

        // 30 days: the same days, with more blanks before them.
        Click(w, "btn_history_month");
        QVERIFY(shown.wait(30000));
        QCOMPARE(steps->DayCount(), 30);
        QCOMPARE(w.History().Days().size(), 6u);
        Click(w, "btn_history_year");
        QVERIFY(shown.wait(30000));
        QCOMPARE(steps->DayCount(), 365);
    }

    void signedOutThePageShowsNothingOfTheAccount() {
        SignedInWindow window({"--second-account"});
        RecordWeek(window.data.Folder());
        QVERIFY(OpenOnHistory(window));
        MainWindow& w = window.window;
        QSignalSpy shown(&w.History(), &HistoryPage::shown);
        auto* steps = w.Form().Find<HistoryChart>("chart_steps");
        QVERIFY(steps->DayCount() == 7);

        w.Form().Find<QAbstractButton>("btn_logout")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.IsLoggedIn(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(steps->DayCount() == 0, 10000);
        QVERIFY(!Visible(w, "historyContent"));
        QVERIFY(Visible(w, "VL_LOGIN"));
        QCOMPARE(w.Form().Find<QTableWidget>("history_table")->rowCount(), 0);
        QVERIFY(w.History().Days().empty());
        // A home.dat of the first account left behind (a sign-out that
        // could not remove it) is never the next account's.
        Touch(window.data.Folder() + "home.dat",
              R"({"success":"true","obj":{"rows":[{"title":"步数","value":"8230","unit":"步",)"
              R"("type":1}],"syncTime":")" +
                  LocalDay(std::time(nullptr)) + R"( 23:59:59"}})");

        // Another account has a history of its own: only what the service
        // sends it from now on.
        LoginInfo other = TestLogin();
        other.authToken = kSecondToken;
        other.socialId = "20017"; // cloudsim's second account, 230 steps
        QSignalSpy recorded(&w.Home(), &HomeDashboard::summaryRecorded);
        ConfirmNextMessage(); // no Secret Service here: the sign-in lasts this run
        w.HandleLoginResult(true, true, other);
        QVERIFY(recorded.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(w.History().Days().size(), size_t(1), 30000);
        QCOMPARE(w.History().Days()[0].day, LocalDay(std::time(nullptr)));
        QCOMPARE(w.History().Days()[0].Row(kRowSteps).number, 230);
        QVERIFY(Visible(w, "historyContent"));
        QCOMPARE(steps->DayCount(), 7);
        // The first account's days are not this one's.
        for (int i = 0; i < 6; ++i) {
            steps->Select(i);
            QVERIFY2(steps->SelectedText().endsWith(QStringLiteral("：无数据")),
                     qPrintable(steps->SelectedText()));
        }
    }

    // A service that sends no summary leaves nothing recorded, and nothing to export.
    void anEmptyHistoryIsSaidSo() {
        SignedInWindow window({"--home-error", "7"});
        QVERIFY(OpenOnHistory(window));
        MainWindow& w = window.window;
        QVERIFY(Visible(w, "history_empty"));
        auto* steps = w.Form().Find<HistoryChart>("chart_steps");
        QCOMPARE(steps->accessibleDescription(), QStringLiteral("暂无数据"));
        Click(w, "btn_history_export");
        QCOMPARE(Text(w, "history_status"), QStringLiteral("这段时间没有记录，没有可导出的内容。"));
    }

    // A summary the history cannot take while another program holds it is
    // said on the page, and goes in with the next fetch once it is free.
    void aSummaryTheHistoryCannotTakeNowIsSaidAndTakenLater() {
        SignedInWindow window;
        const std::string folder = window.data.Folder();
        {
            SummaryHistory history;
            QVERIFY2(OpenHistory(history, folder, kAccount), history.Error().c_str());
        }
        RecordWeek(folder);
        // A second connection of this process (which has threads to fork
        // with) holds the write lock as another program would.
        SqliteDb other;
        QVERIFY(other.Open(folder + SummaryHistory::kFileName, 1000));
        auto lock = std::make_unique<SqliteTransaction>(other);
        QVERIFY(lock->Began());
        QVERIFY(window.Open());
        MainWindow& w = window.window;
        QSignalSpy written(&w.Home(), &HomeDashboard::historyWritten);
        QVERIFY(written.wait(60000));
        const QString problem = written.takeFirst().at(0).toString();
        QVERIFY2(
            problem.startsWith(QStringLiteral("首页摘要未能写入历史：另一个 korvi 程序正在写入 ")),
            qPrintable(problem));
        QSignalSpy shown(&w.History(), &HistoryPage::shown);
        Click(w, "TabHistory");
        QVERIFY(shown.wait(30000));
        QCOMPARE(Text(w, "history_status"), problem);
        QCOMPARE(w.History().Days().size(), std::size(kWeek));

        lock.reset();
        LoginSession session;
        session.authToken = kTestToken;
        session.socialType = kAccount.socialType;
        session.socialId = kAccount.socialId;
        QSignalSpy recorded(&w.Home(), &HomeDashboard::summaryRecorded);
        w.Home().Request(window.cloud.Url(), session);
        QVERIFY(written.wait(30000));
        QCOMPARE(written.takeFirst().at(0).toString(), QString());
        QVERIFY(recorded.count() > 0 || recorded.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(w.History().Days().size(), std::size(kWeek) + 1, 30000);
        QCOMPARE(Text(w, "history_status"), QString());
        QVERIFY(PendingReplies(folder).empty());
    }

    void aFileThatCannotBeWrittenIsSaidAndNothingIsLeft() {
        SignedInWindow window;
        RecordWeek(window.data.Folder());
        QVERIFY(OpenOnHistory(window));
        MainWindow& w = window.window;
        QString said;
        const std::string missing = window.data.Folder() + "no-such-folder/week.csv";
        QVERIFY(!w.History().Export(QString::fromStdString(missing), said));
        QVERIFY2(said.startsWith(QStringLiteral("无法写入 ")), qPrintable(said));
        QVERIFY(!fs::exists(missing));
        QVERIFY(!fs::exists(window.data.Folder() + "no-such-folder"));
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    HistoryPageTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "history_page_test.moc"
