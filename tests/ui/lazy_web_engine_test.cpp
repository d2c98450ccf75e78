// The web engine and its processes start with the first web page shown, not
// with the window: the home page, the dock status and a sign-out leave it
// alone, and no OpenGL driver is loaded for them, nor for the pages. One
// process, one engine: the cases run in order in one test, offscreen and on
// xcb under Xvfb. The engine's libraries come with the web part, loaded for
// the first page.
#include "web/web_engine.h"
#include "web/web_page_dialog.h"
#include "web/web_view.h"
#include "window_fixture.h"

#include <QOpenGLContext>
#include <QSignalSpy>

#include <unistd.h>

using namespace window_test;

namespace {

// The names (as /proc/PID/stat gives them) of this process's children.
QStringList ChildCommands() {
    QStringList names;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
            continue;
        if (std::atoi(line.c_str() + close + 4) == ::getpid())
            names << QString::fromStdString(line.substr(open + 1, close - open - 1));
    }
    return names;
}

// Whether a library whose file name holds one of parts is mapped into this
// process.
bool Mapped(std::initializer_list<const char*> parts) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        for (const char* part : parts)
            if (line.find(part) != std::string::npos) return true;
    return false;
}

// An OpenGL driver, Mesa's or a vendor's.
bool OpenGlDriverLoaded() {
    return Mapped({"_dri.so", "libGLX_", "libEGL_"});
}

// Qt WebEngine's libraries, or Qt Quick's, which come with them.
bool EngineLibrariesLoaded() {
    return Mapped({"libQt6WebEngine", "libQt6Quick", "libkorvi-web"});
}

bool EngineProcessRuns() {
    return ChildCommands().contains(QStringLiteral("QtWebEngineProc"));
}

// The window has painted, and the replies it asked for at start-up are in.
bool Settled(MainWindow& w) {
    return QTest::qWaitForWindowExposed(&w) &&
           QTest::qWaitFor([&w] { return w.Home().ServerSyncTime() != 0; }, 20000) &&
           QTest::qWaitFor([&w] { return Text(w, "lbl_Main_Status") == "请连接充电座"; }, 20000);
}

} // namespace

class LazyWebEngineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }

    void theEngineStartsWithTheFirstPageShown() {
        {
            // The home page, the dock status and a forced sign-out.
            SignedInWindow signedIn;
            QVERIFY(signedIn.Open());
            MainWindow& w = signedIn.window;
            QVERIFY(Settled(w));
            QTest::qWait(200); // what the loop does after the replies
            QVERIFY2(!EngineProcessRuns(), qPrintable(ChildCommands().join(' ')));
            QVERIFY(!WebEngineStarted());
            for (const char* name : {"web_browser_health", "web_browser_commumity"}) {
                auto* view = w.Form().Find<WebView>(name);
                QVERIFY(view && !view->HasPage());
            }
            QVERIFY(!w.WebPages()->View()->HasPage());
            // The context the engine's views will share is set, not yet made:
            // no OpenGL driver is loaded for a window without web pages.
            QVERIFY(QOpenGLContext::globalShareContext());
            QVERIFY(!QOpenGLContext::globalShareContext()->isValid());
            QVERIFY(!OpenGlDriverLoaded());
            QVERIFY(!EngineLibrariesLoaded());
            w.ForceLogout(); // no cookies to forget yet
            QVERIFY(!w.IsLoggedIn());
            QVERIFY(!WebEngineStarted());
            QVERIFY(!EngineProcessRuns());
        }
        {
            // The health page: the engine starts and the page loads.
            SignedInWindow signedIn;
            QVERIFY(signedIn.Open());
            MainWindow& w = signedIn.window;
            QVERIFY(Settled(w));
            auto* view = w.Form().Find<WebView>("web_browser_health");
            QVERIFY(view);
            QSignalSpy loads(view, &WebView::loadFinished);
            Click(w, "TabHealth");
            QVERIFY(view->HasPage());
            QVERIFY(WebEngineStarted());
            QVERIFY(loads.wait(20000));
            QCOMPARE(loads.first().first().toBool(), true);
            QTRY_COMPARE_WITH_TIMEOUT(view->Title(), QString("健康"), 10000);
            QVERIFY(EngineProcessRuns());
            QVERIFY(EngineLibrariesLoaded());
            // The pages are drawn in software, also on a display with OpenGL
            // (xcb): no OpenGL driver even now, and the shared context unmade.
            QVERIFY(!OpenGlDriverLoaded());
            QVERIFY(!QOpenGLContext::globalShareContext()->isValid());
            // The community page waits for its own tab.
            QVERIFY(!w.Form().Find<WebView>("web_browser_commumity")->HasPage());
            // Skipping the cookies of an engine that never ran is right only
            // while the profile keeps them in memory alone.
            QVERIFY(LoadWebPart()->CookiesInMemoryOnly());
        }
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    LazyWebEngineTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "lazy_web_engine_test.moc"
