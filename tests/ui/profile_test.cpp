// The profile and the home summary between the window and the service when
// replies come late, ask for the profile again or belong to an account that
// has signed out: signed in on the service's own page, with a real Secret
// Service (gnome-keyring in a private D-Bus session), against the stand-in
// service, whose request log shows what reached it.
#include "profile_fixture.h"
#include "web/web_engine.h"

#include <QApplication>

#include <regex>

using namespace window_test;

namespace {

// What cloudsim --second-account's login reply hands over.
LoginInfo SecondLogin() {
    LoginInfo info;
    info.userName = L"第二用户";
    info.authToken = kSecondToken;
    info.socialType = "mobile";
    info.socialId = "20017";
    info.height = "160";
    info.weight = "52";
    info.showAge = "41";
    info.sex = "1";
    return info;
}

// Holds the window's worker at this point of its queue until opened: what
// was queued before it has run once it is reached, what is queued after it
// waits.
class WorkerGate {
public:
    explicit WorkerGate(TaskQueue& worker) {
        worker.AddFunction([state = state_] {
            state->reached.Set();
            state->open.Wait();
        });
    }
    ~WorkerGate() { Open(); }
    bool Reached() const { return state_->reached.IsSet(); }
    void Open() { state_->open.Set(); }

private:
    struct State {
        Event reached{false, true};
        Event open{false, true};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The files in the data folder that hold a request's reply: each goes once
// the request has ended.
std::vector<std::string> ReplyFiles(const DataFolder& data) {
    static const std::regex name(R"((home|user|suser)-[0-9]+\.dat)");
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(data.Folder()))
        if (std::regex_match(entry.path().filename().string(), name))
            found.push_back(entry.path().filename().string());
    return found;
}

// Waits, without handing anything to the window's thread, until every task
// queued on the worker so far has run.
bool WorkerPassed(TaskQueue& worker) {
    auto done = std::make_shared<Event>(false, true);
    worker.AddFunction([done] { done->Set(); });
    return done->WaitFor(60000);
}

} // namespace

class ProfileTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogFile::GetInstance(); }

    // The service sends the age as an age or as a year, in the login reply
    // ("showAge") and in the profile reply ("age"); the profile keeps a
    // year, and sends only a year from 1900 to this year.
    void theServicesAgeBecomesABirthYear_data() {
        QTest::addColumn<int>("age");          // what the service sends
        QTest::addColumn<QString>("stored");   // setting.ini's BirthDay before
        QTest::addColumn<QString>("expected"); // the birth year after the sign-in
        QTest::addColumn<QString>("sent");     // the upload's birthYear
        const int y = CurrentYear();
        const QString ago30 = QString::number(y - 30);
        const QString ago130 = QString::number(y - 130);
        QTest::newRow("an age") << 30 << "1982" << ago30 << ago30;
        QTest::newRow("a year") << 1990 << "1982"
                                << "1990"
                                << "1990";
        // Born before 1900: kept, never sent.
        QTest::newRow("the oldest age")
            << 130 << "1982" << ago130 << (y - 130 < 1900 ? "<none>" : ago130);
        QTest::newRow("older than any age") << 131 << "1982"
                                            << "1982"
                                            << "1982";
        QTest::newRow("a year to come") << y + 1 << "1982"
                                        << "1982"
                                        << "1982";
        QTest::newRow("a negative number") << -1 << "1982"
                                           << "1982"
                                           << "1982";
        QTest::newRow("an age stored as a year before") << 100000 << "30"
                                                        << "30"
                                                        << "<none>";
    }
    void theServicesAgeBecomesABirthYear() {
        QFETCH(int, age);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(QString, sent);
        SignedOutWindow out({"--profile-age", std::to_string(age)});
        // The stored year is the account's own: session.ini still names it
        // (the keyring has no token for it), so its sign-in keeps its values.
        out.data.Settings("[Setting]\nServer=" + out.cloud.Url() +
                          "\n[User]\nAccount=mobile/10086\nBirthDay=" + stored.toStdString() +
                          "\n");
        std::ofstream(out.data.Folder() + "session.ini")
            << "[Account]\nName=tester\nSocialType=mobile\nSocialId=10086\n";
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        CloudSim& cloud = out.cloud;
        QVERIFY(SignInOnThePage(w, kFirstPhone));
        QVERIFY(cloud.Logged("/getUserProfiles"));
        QVERIFY(Settle(out.window));
        QCOMPARE(QString::fromStdWString(w.AppSettings().profile.birthYear), expected);

        // The next upload sends the year, or none at all.
        Click(w, "TabSetting");
        QVERIFY(Pick(w, "cb_user_height", "181"));
        Click(w, "TabHome");
        QVERIFY(cloud.Logged("/UserProfiles?"));
        const auto uploads = Targets(cloud, "/UserProfiles?");
        QCOMPARE(uploads.size(), size_t{1});
        QCOMPARE(Param(uploads[0], "birthYear"), sent);
        QCOMPARE(Param(uploads[0], "height"), QString("181"));
        QCOMPARE(QString::fromStdWString(Ini(out.data, L"BirthDay")), expected);
    }

    // A profile reply that comes after the user changed a value does not
    // undo it: the edit is sent, and stays.
    void aLateProfileReplyKeepsTheUsersEdit_data() {
        QTest::addColumn<bool>("leaveFirst"); // the page is left before the reply comes
        QTest::newRow("while the page is shown") << false;
        QTest::newRow("after the page was left") << true;
    }
    void aLateProfileReplyKeepsTheUsersEdit() {
        QFETCH(bool, leaveFirst);
        TempDir dir;
        const std::string hold = dir / "hold";
        std::ofstream(hold).flush();
        SignedInWindow in({"--profile-hold", hold});
        QVERIFY(in.Open());
        MainWindow& w = in.window;
        CloudSim& cloud = in.cloud;
        // The service has the request; its reply is on its way.
        QTRY_VERIFY_WITH_TIMEOUT(!Targets(cloud, "/getUserProfiles").empty(), 20000);
        Click(w, "TabSetting");
        QVERIFY(Pick(w, "cb_user_height", "181"));
        if (leaveFirst) Click(w, "TabHome");
        fs::remove(hold);
        QVERIFY(cloud.Logged("/getUserProfiles"));
        QVERIFY(Settle(in.window));
        QCOMPARE(Current(w, "cb_user_height"), QString("181"));
        Click(w, "TabHome");
        QVERIFY(cloud.Logged("/UserProfiles?"));
        QVERIFY(Settle(in.window));
        // Showing the pages again sends nothing else.
        Click(w, "TabHealth");
        Click(w, "TabHome");
        QVERIFY(Settle(in.window));
        const auto uploads = Targets(cloud, "/UserProfiles?");
        QCOMPARE(uploads.size(), size_t{1});
        QCOMPARE(Param(uploads[0], "height"), QString("181"));
        QCOMPARE(w.AppSettings().profile.height, std::wstring(L"181"));
        QCOMPARE(w.AppSettings().profile.changed, std::wstring(L"0"));
    }

    // errorCode 1030 in a home reply asks for the profile: it is sent once,
    // and the summary is not asked for again when that changed nothing on
    // the service, so the service cannot keep the two asking each other.
    void theServiceAskingForTheProfileAgainGetsItOnce() {
        SignedInWindow in({"--home-error", "1030"});
        QVERIFY(in.Open());
        MainWindow& w = in.window;
        CloudSim& cloud = in.cloud;
        QTRY_VERIFY_WITH_TIMEOUT(!Targets(cloud, "/UserProfiles?").empty(), 20000);
        QVERIFY(Settle(in.window));
        QCOMPARE(Targets(cloud, "/UserProfiles?").size(), size_t{1});
        QCOMPARE(Targets(cloud, "/getJsonAppHome").size(), size_t{1});
        // Asked again within the minute: no second upload.
        Click(w, "btn_refresh");
        QTRY_COMPARE_WITH_TIMEOUT(Targets(cloud, "/getJsonAppHome").size(), size_t{2}, 20000);
        QVERIFY(Settle(in.window));
        QCOMPARE(Targets(cloud, "/UserProfiles?").size(), size_t{1});
        QCOMPARE(Targets(cloud, "/getJsonAppHome").size(), size_t{2});
        QCOMPARE(w.AppSettings().profile.changed, std::wstring(L"0"));
    }

    // Replies asked for by an account that has signed out are stored and
    // read while another account signs in: none of them reaches the new
    // session, neither a profile nor home summary of the old account nor
    // the service's refusal of its token.
    void aReplyOfAnEarlierSessionNeverReachesALaterOne_data() {
        QTest::addColumn<QString>("firstToken");
        QTest::newRow("the first account's replies") << QString(kTestToken);
        QTest::newRow("a refused token") << "korvi-stale-token";
    }
    void aReplyOfAnEarlierSessionNeverReachesALaterOne() {
        QFETCH(QString, firstToken);
        SignedOutWindow out({"--second-account"});
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        CloudSim& cloud = out.cloud;
        TaskQueue& worker = out.window.worker;

        WorkerGate first(worker);
        LoginInfo a = TestLogin();
        a.authToken = firstToken.toStdString();
        w.HandleLoginResult(true, true, a); // its profile and home requests wait
        Click(w, "TabSetting");
        Click(w, "btn_logout");
        WorkerGate second(worker);
        first.Open();
        // The first account's replies are stored; their reading waits.
        QTRY_VERIFY_WITH_TIMEOUT(second.Reached(), 30000);
        QCoreApplication::processEvents();
        WorkerGate third(worker);
        w.HandleLoginResult(true, true, SecondLogin());
        second.Open();
        QTRY_VERIFY_WITH_TIMEOUT(third.Reached(), 30000);
        QCoreApplication::processEvents();
        // Read and handed over: the second account's session is as it signed in.
        QVERIFY(w.IsLoggedIn());
        QCOMPARE(w.AppSettings().session.userName, std::wstring(L"第二用户"));
        QCOMPARE(w.AppSettings().profile.height, std::wstring(L"160"));
        QCOMPARE(w.AppSettings().profile.weight, std::wstring(L"52"));
        QCOMPARE(Text(w, "cell1_value"), QString("0"));

        third.Open();
        QVERIFY(cloud.Logged("/getJsonAppHome?appType=1&authToken=korvi-second-token"));
        QVERIFY(Settle(out.window));
        QVERIFY(w.IsLoggedIn());
        QCOMPARE(Text(w, "cell1_value"), QString("230"));
        QCOMPARE(w.AppSettings().profile.height, std::wstring(L"160"));
        QCOMPARE(w.AppSettings().profile.birthYear, std::to_wstring(CurrentYear() - 41));
    }

    // Sign in, edit the profile while the service's slow profile reply is
    // on its way, sign out, sign in as another account: each account's
    // values stay its own, in the window, in setting.ini and at the service.
    void twoAccountsNeverShareAValue() {
        TempDir dir;
        const std::string hold = dir / "hold";
        std::ofstream(hold).flush();
        SignedOutWindow out({"--second-account", "--profile-hold", hold});
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        CloudSim& cloud = out.cloud;
        const int y = CurrentYear();

        QVERIFY(SignInOnThePage(w, kFirstPhone));
        QCOMPARE(w.AppSettings().session.userName, std::wstring(L"测试用户"));
        QTRY_VERIFY_WITH_TIMEOUT(!Targets(cloud, "/getUserProfiles").empty(), 20000);
        Click(w, "TabSetting");
        QVERIFY(Pick(w, "cb_user_height", "181"));
        QVERIFY(Pick(w, "cb_user_weight", "66"));
        Click(w, "btn_logout"); // the edits go to the first account
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(SignInOnThePage(w, kSecondPhone));
        QCOMPARE(w.AppSettings().session.userName, std::wstring(L"第二用户"));
        fs::remove(hold); // the slow reply comes now
        QTRY_COMPARE_WITH_TIMEOUT(Targets(cloud, "/getUserProfiles").size(), size_t{2}, 20000);
        QVERIFY(cloud.Logged("/getUserProfiles?appType=1&authToken=korvi-second-token"));
        QVERIFY(Settle(out.window));

        // The window and setting.ini hold the second account's profile.
        const QString born = QString::number(y - 41);
        QCOMPARE(Current(w, "cb_user_height"), QString("160"));
        QCOMPARE(Current(w, "cb_user_weight"), QString("52"));
        QCOMPARE(Current(w, "cb_user_year"), born);
        QCOMPARE(Current(w, "cb_user_gender"), QString("女"));
        QVERIFY(Pick(w, "cb_user_height", "165")); // its own edit
        Click(w, "TabHome");
        QCOMPARE(QString::fromStdWString(Ini(out.data, L"Height")), QString("165"));
        QCOMPARE(QString::fromStdWString(Ini(out.data, L"Weight")), QString("52"));
        QCOMPARE(QString::fromStdWString(Ini(out.data, L"BirthDay")), born);
        QCOMPARE(QString::fromStdWString(Ini(out.data, L"Gender")), QString("女"));
        QVERIFY(cloud.Logged("/UserProfiles?appType=1&authToken=korvi-second-token"));
        QVERIFY(Settle(out.window));
        QCOMPARE(Text(w, "cell1_value"), QString("230"));

        // The service had each account's edit from that account alone.
        const auto uploads = Targets(cloud, "/UserProfiles?");
        QCOMPARE(uploads.size(), size_t{2});
        QCOMPARE(Param(uploads[0], "authToken"), QString(kTestToken));
        QCOMPARE(Param(uploads[0], "height"), QString("181"));
        QCOMPARE(Param(uploads[0], "weight"), QString("66"));
        QCOMPARE(Param(uploads[0], "birthYear"), QString::number(y - 30));
        QCOMPARE(Param(uploads[0], "sex"), QString("0"));
        QCOMPARE(Param(uploads[1], "authToken"), QString(kSecondToken));
        QCOMPARE(Param(uploads[1], "height"), QString("165"));
        QCOMPARE(Param(uploads[1], "weight"), QString("52"));
        QCOMPARE(Param(uploads[1], "birthYear"), born);
        QCOMPARE(Param(uploads[1], "sex"), QString("1"));
        // Nothing went out with the first account's token after it signed out.
        const std::string log = cloud.WholeRequests();
        const size_t signedOut = log.find("=== GET /LoginOut");
        QVERIFY(signedOut != std::string::npos);
        QCOMPARE(log.find(kTestToken, log.find('\n', signedOut)), std::string::npos);
        QCOMPARE(ReplyFiles(out.data), std::vector<std::string>{});
    }

    // Replies read but not yet handed to the window when it closes leave no
    // file behind.
    void repliesWaitingForAClosedWindowLeaveNoFile() {
        TempDir dir;
        const std::string hold = dir / "hold";
        std::ofstream(hold).flush();
        CloudSim cloud({"--profile-hold", hold});
        DataFolder data;
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        data.SignIn();
        auto window = std::make_unique<Window>();
        QVERIFY((*window)->Create());
        (*window)->show();
        // The profile request is at the service, which holds its reply.
        QTRY_VERIFY_WITH_TIMEOUT(!Targets(cloud, "/getUserProfiles").empty(), 20000);
        fs::remove(hold);
        // The profile reply stored, then read; its outcome waits for the
        // window's thread, which this test holds.
        QVERIFY(WorkerPassed(window->worker));
        QVERIFY(WorkerPassed(window->worker));
        QVERIFY(!ReplyFiles(data).empty());
        window.reset();
        QCOMPARE(ReplyFiles(data), std::vector<std::string>{});
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    ProfileTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "profile_test.moc"
