// Signing in as a new user does: the service's login page in the login
// dialog, a real Secret Service (gnome-keyring in a private D-Bus session)
// keeping the token, the stand-in service and the ring simulator.
#include "platform/ini_file.h"
#include "platform/secret_store.h"
#include "shell/text.h"
#include "web/login_dialog.h"
#include "web/web_engine.h"
#include "web/web_page_dialog.h"
#include "web/web_view.h"
#include "window_fixture.h"

#include <QApplication>
#include <QProgressBar>
#include <QSignalSpy>

using namespace window_test;

namespace {

bool LogHas(const std::string& line) {
    const auto log = LogMessages();
    return std::find(log.begin(), log.end(), line) != log.end();
}

long LogCount(const std::string& line) {
    const auto log = LogMessages();
    return std::count(log.begin(), log.end(), line);
}

} // namespace

class AccountTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogFile::GetInstance(); }

    // A fresh data folder: start, "登录", sign in on the service's page, sync,
    // and the home page fills; no session written by hand.
    void aNewUserSignsInSyncsAndSeesTheHomePage() {
        RingSim ring({"--file", "31:2000"});
        CloudSim cloud;
        DataFolder data;
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\nDock=" + ring.Port() + "\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QVERIFY(Visible(w, "btn_login"));
        OnNextModal([](QDialog* login) { SubmitLoginPage(login); });
        Click(w, "btn_login"); // runs the dialog until the page has signed in
        QVERIFY(w.IsLoggedIn());
        QVERIFY(!Visible(w, "btn_login"));
        QCOMPARE(Text(w, "UserNameLabel"), QString("测试用户"));
        QCOMPARE(Text(w, "UserTypeLabel"), QString("手机"));

        // The token is in the Secret Service, never in a file or the log.
        w.AccountSession().WaitForKeyring();
        QVERIFY(w.AccountSession().TokenRemembered());
        std::string token;
        QCOMPARE(LookupSecret(data.Folder(), token), SecretResult::Ok);
        QCOMPARE(token, std::string(kTestToken));
        QCOMPARE(ReadIniValue(data.Folder() + "session.ini", L"Account", L"Token", L"?"),
                 std::wstring());
        QCOMPARE(ReadIniValue(data.Folder() + "session.ini", L"Account", L"Name"),
                 std::wstring(L"测试用户"));
        QVERIFY(LogHas("login success socialType:mobile,socialId:10086,name:测试用户"));
        for (const std::string& line : LogMessages())
            QVERIFY2(line.find(kTestToken) == std::string::npos, line.c_str());
        // The profile and the head image of the account follow.
        QVERIFY(cloud.Logged("/getUserProfiles?appType=1&authToken=korvi-test-token"));
        QVERIFY(cloud.Logged("/head.png"));
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(data.Folder() + "head.png"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w.AppSettings().profile.weight, std::wstring(L"68"), 10000);

        Click(w, "btn_sync");
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sync().IsRunning(), 30000);
        QCOMPARE(Text(w, "sync_status"), QString("数据分析成功 ..."));
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "cell3_value"), QString("72"), 10000);
        QCOMPARE(cloud.Received("31.dat").size(), size_t{2012});

        // The next start knows the user from the Secret Service.
        window.window.Shutdown();
        Window again;
        QVERIFY(again.window.Create());
        QTRY_VERIFY_WITH_TIMEOUT(again.window.AccountSession().IsKnown(), 20000);
        QVERIFY(again.window.IsLoggedIn());
    }

    void repliesThatSignNobodyIn_data() {
        QTest::addColumn<QString>("variant");
        QTest::newRow("an error reply") << "error";
        QTest::newRow("a reply without a token") << "no-token";
    }
    void repliesThatSignNobodyIn() {
        QFETCH(QString, variant);
        SignedOutWindow out({"--login-reply", variant.toStdString()});
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        DataFolder& data = out.data;
        auto told = std::make_shared<QString>();
        OnNextModal([told](QDialog* login) {
            SubmitLoginPage(login);
            // Once the login dialog has closed, the failure is told.
            auto* timer = new QTimer;
            timer->setInterval(20);
            QObject::connect(
                timer, &QTimer::timeout, [timer, told, login = QPointer<QDialog>(login)] {
                    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    if (!dialog || dialog == login || (login && login->isVisible())) return;
                    timer->stop();
                    timer->deleteLater();
                    *told = MessageText(dialog);
                    dialog->findChildren<QAbstractButton*>("closebtn").last()->click();
                });
            timer->start();
        });
        Click(w, "btn_login");
        QTRY_COMPARE_WITH_TIMEOUT(*told, QString("登录失败，请重试！"), 20000);
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(Visible(w, "btn_login"));
        QVERIFY(!fs::exists(data.Folder() + "session.ini"));
        QVERIFY(LogHas("login failed"));
    }

    void aPageOfAnotherOriginCannotSignIn() {
        SignedOutWindow out({"--login-elsewhere"});
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        CloudSim& cloud = out.cloud;
        const std::string refused = "login reply refused: page of another origin (localhost)";
        const long before = LogCount(refused);
        OnNextModal([refused, before](QDialog* login) {
            SubmitLoginPage(login);
            // The other origin's page calls AppCall: refused; the user then
            // closes the dialog.
            auto* timer = new QTimer;
            timer->setInterval(50);
            QObject::connect(timer, &QTimer::timeout, [=, login = QPointer<QDialog>(login)] {
                if (!login || LogCount(refused) == before) return;
                timer->stop();
                timer->deleteLater();
                login->findChildren<QAbstractButton*>("closebtn").last()->click();
            });
            timer->start();
        });
        Click(w, "btn_login");
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(cloud.Logged("/login-elsewhere"));
        QVERIFY(LogHas("login failed"));
    }

    void aReplyHandedOverWhileThePageLoadsIsNotLost() {
        SignedOutWindow out({"--login-at-once"});
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        // Nobody presses anything: the page's own call during its load signs
        // in. (Were it lost, the dialog would be closed after a while.)
        OnNextModal(
            [](QDialog* login) { QTimer::singleShot(20000, login, [login] { login->done(0); }); });
        Click(w, "btn_login");
        QVERIFY(w.IsLoggedIn());
    }

    void aLoginPageThatRewritesItsDocumentStillSignsIn() {
        SignedOutWindow out({"--login-rewrite"});
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        // The form exists only in the rewritten document. Were the binding
        // lost with the old one, the dialog would be closed after a while.
        OnNextModal([](QDialog* login) {
            SubmitLoginPage(login);
            QTimer::singleShot(30000, login, [login] { login->done(0); });
        });
        Click(w, "btn_login");
        QVERIFY(w.IsLoggedIn());
        QCOMPARE(Text(w, "UserNameLabel"), QString("测试用户"));
    }

    // The service refuses the token on the home summary: the window signs
    // out and keeps no reply that would sign the next session out again.
    void aRefusedTokenIsNotRefusedAgainAtTheNextStart() {
        CloudSim refusing({"--home-error", "1025"});
        CloudSim cloud;
        DataFolder data;
        const std::string home = data.Folder() + "home.dat";
        data.Settings("[Setting]\nServer=" + refusing.Url() + "\n");
        data.SignIn();
        {
            Window first;
            QVERIFY(first.window.Create());
            first.window.show();
            QVERIFY(refusing.Logged("/getJsonAppHome?appType=1&authToken=korvi-test-token"));
            QTRY_VERIFY_WITH_TIMEOUT(!first.window.IsLoggedIn(), 20000);
            QVERIFY(!fs::exists(home));
            QCOMPARE(Text(first, "cell3_value"), QString("0")); // the cells stay as they were
            first.window.Shutdown();
        }
        // The user signs in again; the next start shows the account's summary
        // and stays signed in.
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        data.SignIn();
        Window second;
        QVERIFY(second.window.Create());
        second.window.show();
        QTRY_COMPARE_WITH_TIMEOUT(Text(second, "cell3_value"), QString("72"), 20000);
        QVERIFY(second.window.IsLoggedIn());
        QVERIFY(fs::exists(home));
    }

    // After "退出登录" nothing of the account is left on screen or in
    // session.ini: not the page opened from a cell, not the cells, not the
    // head image's address.
    void signingOutLeavesNothingOfTheAccount() {
        SignedInWindow signedIn;
        const std::string session = signedIn.data.Folder() + "session.ini";
        QVERIFY(WriteIniValue(L"Account", L"HeadUrl",
                              Utf8ToWide(signedIn.cloud.Url() + "/head.png"), session));
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, "cell3_value"), QString("72"), 20000);
        WebPageDialog* pages = w.WebPages();
        QSignalSpy loads(pages->View(), &WebView::loadFinished);
        QTest::mouseClick(w.Form().Find("cell3"), Qt::LeftButton);
        QVERIFY(pages->isVisible());
        QVERIFY(loads.wait(20000));
        QTRY_COMPARE_WITH_TIMEOUT(pages->View()->Title(), QString("详情"), 10000);

        Click(w, "TabSetting");
        Click(w, "btn_logout");
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(!pages->isVisible());
        QCOMPARE(pages->View()->LastUrl(), QString("about:blank"));
        QCOMPARE(Text(w, "cell3_value"), QString("0"));
        QCOMPARE(ReadIniValue(session, L"Account", L"HeadUrl", L"?"), std::wstring());
    }

    // A page that calls the bridge again and again is refused every time,
    // and the log says so once per kind and dialog.
    void aFloodOfRefusedRepliesIsLoggedOncePerKind() {
        SignedOutWindow out({"--login-elsewhere"});
        QVERIFY(out.Open());
        const auto logged = [](const std::string& start) {
            const auto log = LogMessages();
            return std::count_if(log.begin(), log.end(), [&start](const std::string& line) {
                return line.rfind(start, 0) == 0;
            });
        };
        const auto tooLong = logged("login reply refused: too long");
        const auto elsewhere = logged("login reply refused: page of another origin");
        for (int dialogs = 1; dialogs <= 2; ++dialogs) {
            LoginDialog dialog(&out.window.window, out.cloud.Url());
            QTRY_COMPARE_WITH_TIMEOUT(dialog.View()->PageUrl().host(), QString("localhost"), 20000);
            for (int n = 0; n < 1000; ++n) {
                dialog.OnReply(QString(kMaxLoginReplyLength + 1, 'x'));
                dialog.OnReply(
                    R"({"success":"true","obj":{"uinfos":{"authToken":"A","username":"a"}}})");
            }
            QVERIFY(!dialog.ReplyReceived());
            QCOMPARE(logged("login reply refused: too long"), tooLong + dialogs);
            QCOMPARE(logged("login reply refused: page of another origin"), elsewhere + dialogs);
        }
    }

    void onlyTheLoginDialogsPageHasTheBinding() {
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        auto* view = w.Form().Find<WebView>("web_browser_health");
        QSignalSpy loads(view, &WebView::loadFinished);
        Click(w, "TabHealth");
        QVERIFY(loads.wait(20000));
        QString type;
        view->RunJavaScript("typeof AppCall", [&type](const QVariant& v) { type = v.toString(); });
        QTRY_VERIFY_WITH_TIMEOUT(!type.isEmpty(), 10000);
        QCOMPARE(type, QString("undefined"));

        // In the dialog: one reply is heard, the first; a long one never.
        LoginDialog dialog(&w, signedIn.cloud.Url());
        QSignalSpy dialogLoads(dialog.View(), &WebView::loadFinished);
        QVERIFY(dialogLoads.wait(20000));
        dialog.OnReply(QString(kMaxLoginReplyLength + 1, 'x'));
        QVERIFY(!dialog.ReplyReceived());
        dialog.OnReply(R"({"success":"true","obj":{"uinfos":{"authToken":"A","username":"a"}}})");
        QVERIFY(dialog.LoginOk());
        dialog.OnReply(R"({"success":"true","obj":{"uinfos":{"authToken":"B","username":"b"}}})");
        QCOMPARE(dialog.Info().authToken, std::string("A"));
        QVERIFY(SameOrigin(QUrl("http://h:80/x"), QUrl("http://H/y")));
        QVERIFY(!SameOrigin(QUrl("http://h:8080/"), QUrl("http://h/")));
        QVERIFY(!SameOrigin(QUrl("https://h/"), QUrl("http://h/")));
        QVERIFY(!SameOrigin(QUrl("http://localhost:1/"), QUrl("http://127.0.0.1:1/")));
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    AccountTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "account_test.moc"
