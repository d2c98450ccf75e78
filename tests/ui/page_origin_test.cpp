// What a page may make the window do. The service's health page holds a
// frame of another origin (an ad, an embed): whatever that frame does, with a
// click or without, it signs nobody out, sends nothing to the service with
// the user's token and opens no window. The service's own page opens its
// links in the web page dialog as it wrote them, and only after a click.
#include "web/web_engine.h"
#include "web/web_page_dialog.h"
#include "web/web_view.h"
#include "window_fixture.h"

#include <QSignalSpy>

#include <sstream>

using namespace window_test;

namespace {

// The page's scripts' value of script, once the page has given it.
QVariant Evaluate(WebView* view, const QString& script) {
    QVariant value;
    bool given = false;
    view->RunJavaScript(script, [&](const QVariant& v) {
        value = v;
        given = true;
    });
    if (!QTest::qWaitFor([&] { return given; }, 20000)) return {};
    return value;
}

// Where in the view the page's element of that id is, at its middle; a null
// point while the page has none.
QPoint Middle(WebView* view, const QString& id) {
    const QVariantList box =
        Evaluate(view, "(function () { var e = document.getElementById('" + id +
                           "'); if (!e) return []; var r = e.getBoundingClientRect();"
                           " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .toList();
    if (box.size() != 2) return {};
    return QPoint(box[0].toInt(), box[1].toInt());
}

// A click of the mouse at that point of the page, as the user's.
void ClickAt(WebView* view, QPoint at) {
    QWidget* target = view->focusProxy();
    while (target && target->focusProxy())
        target = target->focusProxy();
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
}

int Count(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.compare(0, start.size(), start) == 0;
    }));
}

// The requests the service received whose target starts with path.
int Received(const CloudSim& cloud, const std::string& path) {
    std::istringstream in(cloud.WholeRequests());
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("=== GET " + path, 0) == 0 || line.rfind("=== POST " + path, 0) == 0)
            ++count;
    return count;
}

// A signed-in window on a service whose pages hold frame in a frame, its
// health page loaded.
struct HealthPage {
    explicit HealthPage(const std::string& frame) : signedIn({"--page-frame", frame}) {}
    bool Open() {
        if (!signedIn.Open()) return false;
        view = signedIn.window->Form().Find<WebView>("web_browser_health");
        if (!view) return false;
        QSignalSpy loads(view, &WebView::loadFinished);
        Click(signedIn.window, "TabHealth");
        return loads.wait(30000) && loads.first().first().toBool();
    }
    MainWindow& w() { return signedIn.window; }
    SignedInWindow signedIn;
    WebView* view = nullptr;
};

} // namespace

class PageOriginTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }

    // Without a click the engine gives the frame no window at all.
    void aFrameOfAnotherOriginOpensNoWindowByItself() {
        HealthPage page("OTHER/test/popup?how=auto&to=SERVER/UserProfiles%3Fsex%3D1%26birthYear%"
                        "3D1901%26height%3D1%26weight%3D1&to=yoki://InvalidToken");
        QVERIFY(page.Open());
        CloudSim& cloud = page.signedIn.cloud;
        QVERIFY(QTest::qWaitFor([&] { return Received(cloud, "/test/query?opened=") > 0; }, 30000));
        QCOMPARE(Received(cloud, "/test/query?opened=0"), 1);
        QCOMPARE(Received(cloud, "/UserProfiles"), 0);
        QVERIFY(page.w().IsLoggedIn());
        QVERIFY(!page.w().WebPages()->isVisible());
    }

    // With the user's click inside the frame: still nothing.
    void aFrameOfAnotherOriginActsForNobodyWhenClicked_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("logged"); // how korvi refused it
        QTest::addColumn<QString>("path");   // what must not reach the service
        const QString otherFrame("new window refused (asked for by a page of another origin");
        QTest::newRow("a script's window changing the profile")
            << "OTHER/test/popup?how=click&to=SERVER/UserProfiles%3Fsex%3D1%26birthYear%3D1901%"
               "26height%3D1%26weight%3D1"
            << otherFrame << "/UserProfiles";
        QTest::newRow("a link to a new window signing out")
            << "OTHER/test/popup?how=link&to=SERVER/LoginOut" << otherFrame << "/LoginOut";
        QTest::newRow("a window of a page of the service")
            << "OTHER/test/popup?how=click&to=SERVER/detail/any" << otherFrame << "/detail/any";
        QTest::newRow("a window of the marker")
            << "OTHER/test/popup?how=click&to=yoki://InvalidToken"
            << "new window refused (the invalid-token marker" << QString();
        QTest::newRow("the top page sent to the marker")
            << "OTHER/test/popup?how=top&to=yoki://InvalidToken"
            << "invalid-token marker ignored: page of another origin (localhost)" << QString();
    }
    void aFrameOfAnotherOriginActsForNobodyWhenClicked() {
        QFETCH(QString, frame);
        QFETCH(QString, logged);
        QFETCH(QString, path);
        HealthPage page(frame.toStdString());
        QVERIFY(page.Open());
        const int before = Count(LogMessages(), logged.toStdString());
        CloudSim& cloud = page.signedIn.cloud;
        // Clicked until korvi has refused what the frame asked for, or the
        // harm is done: the frame's page may still be loading at first.
        const auto harmed = [&] {
            return !page.w().IsLoggedIn() || page.w().WebPages()->isVisible() ||
                   (!path.isEmpty() && Received(cloud, path.toStdString()) > 0);
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QPoint at = Middle(page.view, "frame");
                if (!at.isNull()) ClickAt(page.view, at);
                return Count(LogMessages(), logged.toStdString()) > before || harmed();
            },
            30000));
        QCOMPARE(Received(cloud, "/test/popup?how="), 1);
        if (!path.isEmpty()) QCOMPARE(Received(cloud, path.toStdString()), 0);
        QVERIFY(page.w().IsLoggedIn());
        QVERIFY(!page.w().WebPages()->isVisible());
        QVERIFY(Count(LogMessages(), logged.toStdString()) > before);
    }

    // The service's own link opens in the dialog as the service wrote it
    // (with the session it wrote in), after a click; its script alone opens
    // nothing.
    void theServicesOwnPageOpensItsLinksAfterAClick() {
        HealthPage page("");
        QVERIFY(page.Open());
        MainWindow& w = page.w();
        QCOMPARE(Evaluate(page.view, "window.open('/detail/more?from=script') === null").toBool(),
                 true);
        QVERIFY(!w.WebPages()->isVisible());
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QPoint at = Middle(page.view, "more");
                if (!at.isNull() && !w.WebPages()->isVisible()) ClickAt(page.view, at);
                return w.WebPages()->isVisible();
            },
            30000));
        const std::string session = "appType=1&authToken=korvi-test-token&socialType=mobile&"
                                    "socialId=10086";
        QCOMPARE(w.WebPages()->View()->LastUrl().toStdString(),
                 page.signedIn.cloud.Url() + "/detail/more?" + session);
        QVERIFY(w.IsLoggedIn());
        QCOMPARE(Received(page.signedIn.cloud, "/detail/more?from=script"), 0);
    }

    // A home cell's address without scheme and host is the service's; one
    // that is no web address opens nothing and is logged.
    void aHomeCellAddressIsResolvedOrRefused() {
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        WebPageDialog* dialog = w.WebPages();
        w.OpenWebPage("/health/all");
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->View()->LastUrl().startsWith(
            QString::fromStdString(signedIn.cloud.Url() + "/health/all?appType=1&authToken=")));
        dialog->Clear();
        for (const QString& address :
             {QStringLiteral("javascript:alert(1)"), QStringLiteral("file:///etc/passwd"),
              QStringLiteral("http:/no-host")}) {
            const std::string line =
                "web page not opened, not a web address: " + address.toStdString();
            const int before = Count(LogMessages(), line);
            w.OpenWebPage(address);
            QVERIFY(!dialog->isVisible());
            QCOMPARE(Count(LogMessages(), line), before + 1);
        }
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    PageOriginTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "page_origin_test.moc"
