// The last sync's line in the status bar: it stays after the sync's own
// status has gone, says how the sync ended, and is there again in a new
// window on the same data folder. Against the ring simulator and the
// stand-in service.
#include "platform/ini_file.h"
#include "shell/last_sync.h"
#include "window_fixture.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

using namespace korvi;
using namespace window_test;

namespace {

// The day as the window words it, seen from the moment it is shown: the
// line was worded at the sync's end, a later window may see it a day on.
const QString kDay = QStringLiteral("(今天|昨天) \\d\\d:\\d\\d");

} // namespace

class LastSyncTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // No keyring here: the plain token of session.ini is the session.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }

    void theEndStaysInSightAndAfterARestart_data() {
        QTest::addColumn<QStringList>("service");
        QTest::addColumn<QString>("outcome"); // what follows the time on the line
        QTest::addColumn<QString>("status");  // the sync's own last status text
        QTest::addColumn<bool>("fits");       // the whole line beside the dock's
        QTest::newRow("succeeded") << QStringList{} << QStringLiteral("成功")
                                   << QStringLiteral("数据分析成功 ...") << true;
        QTest::newRow("upload refused")
            << QStringList{"--upload-fails"} << QStringLiteral("失败：数据分析失败")
            << QStringLiteral("数据分析失败 ...") << true;
        QTest::newRow("service error")
            << QStringList{"--fault", "503@/upload2"}
            << QStringLiteral("失败：数据分析失败：服务应答了错误（HTTP 503）")
            << QStringLiteral("数据分析失败：服务应答了错误（HTTP 503）") << false;
    }
    void theEndStaysInSightAndAfterARestart() {
        QFETCH(QStringList, service);
        QFETCH(QString, outcome);
        QFETCH(QString, status);
        QFETCH(bool, fits);
        std::vector<std::string> options;
        for (const QString& option : service)
            options.push_back(option.toStdString());
        DockedWindow docked({"--file", "77:400"}, options);
        QVERIFY(docked.Open());
        QCOMPARE(Text(docked.w(), "lbl_Last_Sync"), QString()); // no sync has ended here yet
        Click(docked.w(), "btn_sync");
        QVERIFY(docked.w().Sync().IsRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!docked.w().Sync().IsRunning(), 30000);
        QCOMPARE(Text(docked.w(), "sync_status"), status);

        // The sync's own status has gone with its panel; the line stays.
        const QRegularExpression line(QStringLiteral("^上次同步：") + kDay + QStringLiteral(" · ") +
                                      QRegularExpression::escape(outcome) + QStringLiteral("$"));
        QVERIFY(!Visible(docked.w(), "VL_Sync"));
        QVERIFY(Visible(docked.w(), "lbl_Last_Sync"));
        QVERIFY2(line.match(Text(docked.w(), "lbl_Last_Sync")).hasMatch(),
                 qPrintable(Text(docked.w(), "lbl_Last_Sync")));
        QVERIFY(Text(docked.w(), "lbl_Last_Sync").startsWith(QStringLiteral("上次同步：今天 ")));
        // The whole line when it fits beside the dock's, always on hover.
        auto* label = docked.w().Form().Find<QLabel>("lbl_Last_Sync");
        if (fits) QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        QCOMPARE(label->toolTip(), label->text());

        // A new window on the same data folder shows it again.
        docked.window.reset();
        QVERIFY(docked.Open());
        QVERIFY(Visible(docked.w(), "lbl_Last_Sync"));
        QVERIFY2(line.match(Text(docked.w(), "lbl_Last_Sync")).hasMatch(),
                 qPrintable(Text(docked.w(), "lbl_Last_Sync")));
    }

    // A sync that is cancelled says so; the line does not claim the one
    // before it.
    // korvi-cli or watch syncing the same folder records its end; the open
    // window shows it without a restart.
    void anotherProgramsSyncReachesTheOpenWindow() {
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        QCOMPARE(Text(w, "lbl_Last_Sync"), QString());
        QVERIFY(SaveLastSync(
            MakeLastSync(LastSyncOutcome::Failed, std::time(nullptr), L"数据分析失败 ..."),
            signedIn.data.Folder()));
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression("^上次同步：" + kDay + " · 失败：数据分析失败$")
                                     .match(Text(w, "lbl_Last_Sync"))
                                     .hasMatch(),
                                 20000);
        // And again, for a second one.
        QVERIFY(SaveLastSync(MakeLastSync(LastSyncOutcome::Succeeded, std::time(nullptr), L""),
                             signedIn.data.Folder()));
        QTRY_VERIFY_WITH_TIMEOUT(Text(w, "lbl_Last_Sync").endsWith(QStringLiteral(" · 成功")),
                                 20000);
    }

    void aCancelledSyncIsTheLastOne() {
        DockedWindow docked({"--file", "9:100"}, {"--upload-delay", "3000"},
                            "[Sync]\nLastEnd=1700000000\nLastOutcome=ok\n");
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QVERIFY(Text(w, "lbl_Last_Sync").endsWith(QStringLiteral(" · 成功")));
        Click(w, "btn_sync");
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "sync_status"), QString("数据分析中 ..."), 15000);
        // While it runs the last one stays in sight.
        QVERIFY(Text(w, "lbl_Last_Sync").endsWith(QStringLiteral(" · 成功")));
        Click(w, "btn_sync");
        QVERIFY(!w.Sync().IsRunning());
        QVERIFY(Text(w, "lbl_Last_Sync").startsWith(QStringLiteral("上次同步：今天 ")));
        QVERIFY(Text(w, "lbl_Last_Sync").endsWith(QStringLiteral(" · 已取消")));
        // The job records its end once it has wound down: a new window says so.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sync().HasUnfinishedJob(), 30000);
        QCOMPARE(ReadIniValue(docked.data.Folder() + "setting.ini", L"Sync", L"LastOutcome"),
                 std::wstring(L"cancelled"));
        docked.window.reset();
        QVERIFY(docked.Open());
        QVERIFY(Text(docked.w(), "lbl_Last_Sync").endsWith(QStringLiteral(" · 已取消")));
    }
};

QTEST_MAIN(LastSyncTest)
#include "last_sync_test.moc"
