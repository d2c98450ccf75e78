// A health or community page let go while hidden asks the service for its
// document again when it is shown, whatever the service said about caching
// it: the engine would otherwise restore it from its cache, however old.
// The let-go delay is shortened; the cases share one engine (one per process).
#include "web/web_engine.h"
#include "web/web_view.h"
#include "window_fixture.h"

#include <QSignalSpy>

#include <chrono>
#include <sstream>

using namespace window_test;
using namespace std::chrono_literals;

namespace {

// The window has painted and its replies of the start-up are in.
bool Settled(MainWindow& w) {
    return QTest::qWaitForWindowExposed(&w) &&
           QTest::qWaitFor([&w] { return w.Home().ServerSyncTime() != 0; }, 20000);
}

// Waits for a load of the view that succeeded.
bool LoadedOk(QSignalSpy& loads) {
    return QTest::qWaitFor(
        [&loads] {
            for (const auto& load : loads)
                if (load.first().toBool()) return true;
            return false;
        },
        30000);
}

// The targets of the GET requests the service received for path, in order.
QStringList Requested(const CloudSim& cloud, const std::string& path) {
    QStringList targets;
    std::istringstream in(cloud.WholeRequests());
    const std::string head = "=== GET ";
    const std::string start = head + path;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, start.size(), start) == 0 &&
            (line.size() == start.size() || line[start.size()] == '?'))
            targets << QString::fromStdString(line.substr(head.size()));
    return targets;
}

} // namespace

class PageShownAgainTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }

    void aPageLetGoAsksTheServiceWhenShownAgain_data() {
        QTest::addColumn<bool>("health");
        QTest::addColumn<QString>("cacheControl"); // empty: no header
        QTest::newRow("health page, no caching said") << true << QString();
        QTest::newRow("health page, cacheable for an hour") << true << "max-age=3600";
        QTest::newRow("community page, no-cache") << false << "no-cache";
        QTest::newRow("community page, cacheable for an hour") << false << "max-age=3600";
    }
    void aPageLetGoAsksTheServiceWhenShownAgain() {
        QFETCH(bool, health);
        QFETCH(QString, cacheControl);
        WebView::SetDiscardDelay(1s);
        std::vector<std::string> options;
        if (!cacheControl.isEmpty()) options = {"--page-cache-control", cacheControl.toStdString()};
        SignedInWindow signedIn(options);
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        QVERIFY(Settled(w));
        auto* view =
            w.Form().Find<WebView>(health ? "web_browser_health" : "web_browser_commumity");
        QVERIFY(view);
        const char* tab = health ? "TabHealth" : "TabCommunity";
        const char* otherTab = health ? "TabHome" : "TabSetting";
        const std::string path = health ? "/health/all" : "/rank/community";
        const QString title = health ? "健康" : "社区";

        QSignalSpy loads(view, &WebView::loadFinished);
        Click(w, tab);
        QVERIFY(LoadedOk(loads));
        QTRY_COMPARE_WITH_TIMEOUT(view->Title(), title, 10000);
        const QUrl address = view->PageUrl();
        const QStringList first = Requested(signedIn.cloud, path);
        QCOMPARE(first.size(), 1);

        Click(w, otherTab);
        QTRY_VERIFY_WITH_TIMEOUT(view->PageDiscarded(), 30000);
        loads.clear();
        Click(w, tab);
        QVERIFY(LoadedOk(loads));
        // The document came from the service, asked as the first time.
        QTRY_VERIFY_WITH_TIMEOUT(Requested(signedIn.cloud, path).size() >= 2, 30000);
        const QStringList all = Requested(signedIn.cloud, path);
        for (const QString& target : all)
            QCOMPARE(target, first.first());
        QCOMPARE(view->PageUrl(), address);
        QTRY_COMPARE_WITH_TIMEOUT(view->Title(), title, 10000);
        QVERIFY(!view->PageDiscarded());
        QVERIFY(w.IsLoggedIn());
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    PageShownAgainTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "page_shown_again_test.moc"
