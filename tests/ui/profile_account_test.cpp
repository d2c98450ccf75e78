// Whose the profile is, in the window: an account signing in after another
// sees and sends nothing of the other's profile, a sign-out leaves nothing of
// it, and an edit waiting in setting.ini goes only to its own account.
// Signed in on the service's own page, with a real Secret Service
// (gnome-keyring in a private D-Bus session), against the stand-in service,
// whose request log shows what reached it.
#include "profile_fixture.h"
#include "web/web_engine.h"

#include <QApplication>

using namespace window_test;

class ProfileAccountTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogFile::GetInstance(); }

    // An edit waiting in setting.ini goes out at the start only for the
    // account it was made by (or, in a file that names none, for the one
    // signed in); another account's is neither sent nor shown.
    void aWaitingEditGoesOnlyToItsAccount_data() {
        QTest::addColumn<QString>("account"); // setting.ini's [User] "Account"; empty: none
        QTest::addColumn<bool>("sent");
        QTest::newRow("the signed-in account's") << "mobile/10086" << true;
        QTest::newRow("a file that names none") << "" << true;
        QTest::newRow("another account's") << "mobile/20017" << false;
    }
    void aWaitingEditGoesOnlyToItsAccount() {
        QFETCH(QString, account);
        QFETCH(bool, sent);
        SignedInWindow in;
        in.data.Settings("[Setting]\nServer=" + in.cloud.Url() + "\n[User]\n" +
                         (account.isEmpty() ? "" : "Account=" + account.toStdString() + "\n") +
                         "Height=181\nChanged=1\n");
        QVERIFY(in.Open());
        MainWindow& w = in.window;
        // The start either sends the edit or asks for the service's copy.
        QVERIFY(in.cloud.Logged(sent ? "/UserProfiles?" : "/getUserProfiles"));
        QVERIFY(Settle(in.window));
        const auto uploads = Targets(in.cloud, "/UserProfiles?");
        QCOMPARE(uploads.size(), sent ? size_t{1} : size_t{0});
        if (sent) QCOMPARE(Param(uploads[0], "height"), QString("181"));
        Click(w, "TabSetting");
        QCOMPARE(Current(w, "cb_user_height"), QString(sent ? "181" : "175"));
    }

    // However the account signs out, by the user or by the service refusing
    // its token, the profile page and setting.ini keep nothing of its profile.
    void aSignOutLeavesNothingOfTheProfile_data() {
        QTest::addColumn<bool>("byTheService");
        QTest::newRow("by the user") << false;
        QTest::newRow("by the service") << true;
    }
    void aSignOutLeavesNothingOfTheProfile() {
        QFETCH(bool, byTheService);
        SignedInWindow in;
        QVERIFY(in.Open());
        MainWindow& w = in.window;
        QVERIFY(in.cloud.Logged("/getUserProfiles"));
        QVERIFY(Settle(in.window));
        Click(w, "TabSetting");
        QCOMPARE(Current(w, "cb_user_height"), QString("175")); // the service's
        QCOMPARE(Current(w, "cb_user_weight"), QString("68"));
        if (byTheService)
            w.ForceLogout();
        else
            Click(w, "btn_logout");
        QVERIFY(!w.IsLoggedIn());
        const char* combos[] = {"cb_user_height", "cb_user_weight", "cb_user_year",
                                "cb_user_gender"};
        const wchar_t* keys[] = {L"Height", L"Weight", L"BirthDay", L"Gender"};
        const QString defaults[] = {"170", "70", "1982", "男"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(Current(w, combos[i]), defaults[i]);
        Click(w, "TabHome");
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QString::fromStdWString(Ini(in.data, keys[i])), defaults[i]);
        QCOMPARE(Ini(in.data, L"Account"), std::wstring(L"/")); // nobody's
    }

    // An account whose service holds no profile (a new one) signs in after
    // another signed out: it starts from the defaults, on the page and in
    // what it sends; nothing of the other account's profile is shown or sent
    // for it, and that account signing in again has its own from its service.
    void anAccountWithoutAProfileStartsFromTheDefaults() {
        SignedOutWindow out({"--second-account-without-profile"});
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        CloudSim& cloud = out.cloud;
        const QStringList first{"175", "68", QString::number(CurrentYear() - 30), "男"};
        const QStringList defaults{"170", "70", "1982", "男"};
        auto shown = [&w] {
            return QStringList{Current(w, "cb_user_height"), Current(w, "cb_user_weight"),
                               Current(w, "cb_user_year"), Current(w, "cb_user_gender")};
        };
        auto stored = [&out] {
            QStringList values;
            for (const wchar_t* key : {L"Height", L"Weight", L"BirthDay", L"Gender"})
                values << QString::fromStdWString(Ini(out.data, key));
            return values;
        };
        auto signIn = [&](const char* phone, const std::string& token, size_t fetches) {
            if (!SignInOnThePage(w, phone)) return false;
            // The service's profile has come and been shown.
            if (!QTest::qWaitFor(
                    [&] {
                        const auto asked = Targets(cloud, "/getUserProfiles");
                        return asked.size() == fetches &&
                               Param(asked.back(), "authToken").toStdString() == token;
                    },
                    20000))
                return false;
            return Settle(out.window);
        };

        QVERIFY(signIn(kFirstPhone, kTestToken, 1));
        Click(w, "TabSetting");
        QCOMPARE(shown(), first);
        Click(w, "btn_logout");
        // Signed out: neither the page nor setting.ini holds the account's values.
        QCOMPARE(shown(), defaults);
        Click(w, "TabHome");
        QCOMPARE(stored(), defaults);

        QVERIFY(signIn(kSecondPhone, kSecondToken, 2));
        Click(w, "TabSetting");
        QCOMPARE(shown(), defaults);
        QVERIFY(Pick(w, "cb_user_gender", "女")); // the only value it changes
        Click(w, "TabHome");
        QVERIFY(cloud.Logged("/UserProfiles?appType=1&authToken=korvi-second-token"));
        const auto uploads = Targets(cloud, "/UserProfiles?");
        QCOMPARE(uploads.size(), size_t{1});
        QCOMPARE(Param(uploads[0], "height"), QString("170"));
        QCOMPARE(Param(uploads[0], "weight"), QString("70"));
        QCOMPARE(Param(uploads[0], "birthYear"), QString("1982"));
        QCOMPARE(Param(uploads[0], "sex"), QString("1"));
        QVERIFY(Settle(out.window));
        QCOMPARE(stored(), (QStringList{"170", "70", "1982", "女"}));

        Click(w, "btn_logout");
        QVERIFY(signIn(kFirstPhone, kTestToken, 3));
        Click(w, "TabSetting");
        QCOMPARE(shown(), first);
        Click(w, "TabHome");
        QCOMPARE(stored(), first);
        QCOMPARE(Targets(cloud, "/UserProfiles?").size(), size_t{1}); // it sent nothing
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication app(argc, argv);
    ProfileAccountTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "profile_account_test.moc"
