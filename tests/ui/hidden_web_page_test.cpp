// Web pages hidden for the delay are let go (the page lifecycle's Discarded
// state): their renderer process ends, and shown again they load their
// address again. A page shown again in time, and a login dialog on screen,
// keep theirs. The delay is shortened here; the cases share one engine (one
// per process), offscreen and on xcb under Xvfb.
#include "cloud/server_api.h"
#include "web/login_dialog.h"
#include "web/web_engine.h"
#include "web/web_page_dialog.h"
#include "web/web_view.h"
#include "window_fixture.h"

#include <QSignalSpy>

#include <chrono>
#include <cstring>
#include <unistd.h>

using namespace window_test;
using namespace std::chrono_literals;

namespace {

int ParentOf(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 4 > line.size()
               ? 0
               : std::atoi(line.c_str() + close + 4);
}

// Whether pid is a renderer process that this test started (through the
// engine's zygote or not): a descendant with --type=renderer among its
// arguments. An ended one has no arguments left, even before it is reaped.
bool IsOurRenderer(qint64 pid) {
    if (pid <= 0) return false;
    // Read with getline, which notes a read error (the process ending
    // meanwhile: ESRCH) instead of throwing it as a stream iterator does.
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string arguments;
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments += argument + ' ';
    // The engine's processes may rewrite their arguments as one line.
    const auto at = arguments.find("--type=renderer");
    if (at == std::string::npos) return false;
    const auto end = at + std::strlen("--type=renderer");
    if (end < arguments.size() && arguments[end] != ' ' && arguments[end] != '\0') return false;
    for (int up = ParentOf(pid); up > 1; up = ParentOf(up))
        if (up == ::getpid()) return true;
    return false;
}

// The window has painted and its replies of the start-up are in.
bool Settled(MainWindow& w) {
    return QTest::qWaitForWindowExposed(&w) &&
           QTest::qWaitFor([&w] { return w.Home().ServerSyncTime() != 0; }, 20000);
}

int TimesLogged(const std::string& text) {
    int times = 0;
    for (const std::string& line : LogMessages())
        times += line.find(text) != std::string::npos;
    return times;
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

// A live page with a renderer of its own: its process id.
qint64 LiveRenderer(WebView* view) {
    if (!QTest::qWaitFor([view] { return IsOurRenderer(view->RendererPid()); }, 30000)) return 0;
    return view->RendererPid();
}

// How a case shows its page and hides it again.
enum class Way { HealthTab, CommunityTab, Minimised, WebPageDialog };

} // namespace

Q_DECLARE_METATYPE(Way)

class HiddenWebPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
        QCOMPARE(WebView::DiscardDelay(), std::chrono::milliseconds(2min));
    }

    void aPageHiddenPastTheDelayIsLetGoAndLoadsAgain_data() {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("title");
        QTest::newRow("health page, then the home tab") << Way::HealthTab << "健康";
        QTest::newRow("community page, then the settings tab") << Way::CommunityTab << "社区";
        QTest::newRow("health page, the window minimised") << Way::Minimised << "健康";
        QTest::newRow("web page dialog, closed") << Way::WebPageDialog << "详情";
    }
    void aPageHiddenPastTheDelayIsLetGoAndLoadsAgain() {
        QFETCH(Way, way);
        QFETCH(QString, title);
        WebView::SetDiscardDelay(1s);
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        QVERIFY(Settled(w));
        WebPageDialog* dialog = w.WebPages();
        const QString detail = QString::fromStdString(
            WithAuthQueryOnServer(signedIn.cloud.Url() + "/detail/more",
                                  w.AppSettings().serverBaseUrl, w.AppSettings().session));
        WebView* view = way == Way::WebPageDialog  ? dialog->View()
                        : way == Way::CommunityTab ? w.Form().Find<WebView>("web_browser_commumity")
                                                   : w.Form().Find<WebView>("web_browser_health");
        QVERIFY(view);
        auto show = [&] {
            switch (way) {
            case Way::HealthTab:
                Click(w, "TabHealth");
                break;
            case Way::CommunityTab:
                Click(w, "TabCommunity");
                break;
            case Way::Minimised:
                if (w.isMinimized())
                    w.showNormal();
                else
                    Click(w, "TabHealth");
                break;
            case Way::WebPageDialog: // as the window opens a page's link
                dialog->LoadUrl(detail);
                dialog->show();
                break;
            }
        };
        auto hide = [&] {
            switch (way) {
            case Way::HealthTab:
                Click(w, "TabHome");
                break;
            case Way::CommunityTab:
                Click(w, "TabSetting");
                break;
            case Way::Minimised:
                w.showMinimized();
                break;
            case Way::WebPageDialog:
                dialog->Clear();
                break; // its "×"
            }
        };

        QSignalSpy loads(view, &WebView::loadFinished);
        show();
        QVERIFY(LoadedOk(loads));
        QTRY_COMPARE_WITH_TIMEOUT(view->Title(), title, 10000);
        const QUrl address = view->PageUrl();
        const qint64 renderer = LiveRenderer(view);
        QVERIFY(renderer > 0);

        hide();
        // The dialog's page is blank while it is closed.
        const QUrl hidden = way == Way::WebPageDialog ? QUrl("about:blank") : address;
        QTRY_VERIFY_WITH_TIMEOUT(view->PageDiscarded(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!IsOurRenderer(renderer), 30000);
        // Once, with the address as it may be logged (each case has its own
        // service, so its own addresses).
        QCOMPARE(TimesLogged("web page let go after 1 s hidden: " +
                             UrlForLog(hidden.toString().toStdString())),
                 1);

        loads.clear();
        show();
        QVERIFY(LoadedOk(loads));
        QCOMPARE(view->PageUrl(), address); // the sign-in query as it was
        QTRY_COMPARE_WITH_TIMEOUT(view->Title(), title, 10000);
        QVERIFY(!view->PageDiscarded());
        QVERIFY(IsOurRenderer(LiveRenderer(view)));
        const std::string again = way == Way::WebPageDialog
                                      ? "web page let go loads a new address: "
                                      : "web page let go loads again (shown): ";
        QCOMPARE(TimesLogged(again + UrlForLog(address.toString().toStdString())), 1);
        // The service took the page's token again: still signed in.
        QVERIFY(w.IsLoggedIn());
        for (const std::string& line : LogMessages())
            QVERIFY2(line.find(kTestToken) == std::string::npos, line.c_str());
    }

    void aPageShownAgainInTimeStaysAlive() {
        // The community page, hidden later than the health page was, is the
        // clock: once it has been let go, the health page's delay would
        // have run out too, had it not been shown again.
        WebView::SetDiscardDelay(5s);
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        QVERIFY(Settled(w));
        auto* health = w.Form().Find<WebView>("web_browser_health");
        auto* community = w.Form().Find<WebView>("web_browser_commumity");
        QVERIFY(health && community);
        QSignalSpy loads(health, &WebView::loadFinished);
        Click(w, "TabHealth");
        QVERIFY(LoadedOk(loads));
        const qint64 renderer = LiveRenderer(health);
        QVERIFY(renderer > 0);
        const int letGo = TimesLogged("web page let go after");

        Click(w, "TabCommunity"); // the health page hidden
        QVERIFY(community->HasPage());
        Click(w, "TabHealth"); // and shown again at once
        QTRY_VERIFY_WITH_TIMEOUT(community->PageDiscarded(), 30000);

        QVERIFY(!health->PageDiscarded());
        QCOMPARE(health->RendererPid(), renderer);
        QVERIFY(IsOurRenderer(renderer));
        QCOMPARE(loads.size(), 1); // nothing loaded again
        QCOMPARE(TimesLogged("web page let go after"), letGo + 1);
        QCOMPARE(health->Title(), QString("健康"));
    }

    void aLoginDialogOnScreenIsNeverLetGo() {
        WebView::SetDiscardDelay(1s);
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        QVERIFY(Settled(w));
        LoginDialog login(&w, signedIn.cloud.Url());
        QSignalSpy loads(login.View(), &WebView::loadFinished);
        login.show();
        QVERIFY(LoadedOk(loads));
        const qint64 renderer = LiveRenderer(login.View());
        QVERIFY(renderer > 0);

        // The clock: the health page hidden after the dialog came up.
        auto* health = w.Form().Find<WebView>("web_browser_health");
        Click(w, "TabHealth");
        Click(w, "TabHome");
        QTRY_VERIFY_WITH_TIMEOUT(health->PageDiscarded(), 30000);

        QVERIFY(login.isVisible());
        QVERIFY(!login.View()->PageDiscarded());
        QCOMPARE(login.View()->RendererPid(), renderer);
        QVERIFY(IsOurRenderer(renderer));
        QCOMPARE(loads.size(), 1);
        // Its page, loaded, still signs the user in.
        login.View()->RunJavaScript(QStringLiteral("document.getElementById('submit').click();"));
        QTRY_VERIFY_WITH_TIMEOUT(login.ReplyReceived(), 30000);
        QVERIFY(login.LoginOk());
        QCOMPARE(QString::fromStdWString(login.Info().userName), QString("测试用户"));
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    HiddenWebPageTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "hidden_web_page_test.moc"
