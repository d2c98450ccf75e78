// The window's sign-in state against a real Secret Service (gnome-keyring in
// a private D-Bus session) and the stand-in service.
#include "cloud/cloudsim_fixture.h"
#include "mainwnd/session.h"
#include "platform/ini_file.h"
#include "platform/secret_store.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/text.h"
#include "watchdog_environment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

struct SignedInFolder {
    SignedInFolder() : xdg_("XDG_DATA_HOME", dir_.Path().c_str()) {
        fs::create_directories(Folder());
    }
    std::string Folder() const { return dir_.Path() + "/korvi/"; }
    // session.ini names the user; the token is in the Secret Service only.
    void SignIn(const std::string& server) {
        std::ofstream(Folder() + "setting.ini") << "[Setting]\nServer=" << server << "\n";
        std::ofstream(Folder() + "session.ini")
            << "[Account]\nName=tester\nSocialType=mobile\nSocialId=10086\n";
        QCOMPARE(StoreSecret(Folder(), kTestToken), SecretResult::Ok);
    }
    TempDir dir_;
    ScopedEnv xdg_;
};

// The stand-in service, a signed-in data folder and a session on it.
struct SessionOnService {
    explicit SessionOnService(TaskQueue& worker) {
        folder.SignIn(cloud.Url());
        LoadSettings(settings);
        session = std::make_unique<Session>(settings, worker);
    }
    // Starts the session and waits until the keyring has answered.
    bool Start() {
        QSignalSpy known(session.get(), &Session::known);
        session->Start();
        return known.wait(20000) && session->IsSignedIn();
    }
    CloudSim cloud;
    SignedInFolder folder;
    Settings settings;
    std::unique_ptr<Session> session;
};

// A session.ini of an older or hand-made kind, with the token in it.
struct TokenInFileFolder {
    explicit TokenInFileFolder(const std::string& server) {
        std::ofstream(folder.Folder() + "setting.ini") << "[Setting]\nServer=" << server << "\n";
        std::ofstream(folder.Folder() + "session.ini")
            << "[Account]\nName=tester\nToken=" << kTestToken << "\nSocialType=mobile\n";
        LoadSettings(settings);
    }
    std::wstring TokenInFile() const {
        return ReadIniValue(folder.Folder() + "session.ini", L"Account", L"Token", L"?");
    }
    SignedInFolder folder;
    Settings settings;
};

bool SecretServiceReachable() {
    TempDir dir;
    std::string token;
    return LookupSecret(dir.Path() + "/", token) != SecretResult::Unavailable;
}

} // namespace

class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(worker_.Start()); }
    void cleanup() { worker_.Stop(); }

    void theTokenComesFromTheSecretServiceOffTheWindowsThread() {
        SessionOnService on(worker_);
        Session& session = *on.session;
        QSignalSpy known(&session, &Session::known);
        session.Start();
        // Start returns before the keyring has answered; the answer comes
        // through the event loop.
        QVERIFY(!session.IsKnown());
        QVERIFY(!session.IsSignedIn());
        QCOMPARE(known.size(), 0);
        QVERIFY(known.wait(20000));
        QCOMPARE(known.at(0).at(0).toBool(), true);
        QVERIFY(session.IsKnown());
        QVERIFY(session.IsSignedIn());
        QCOMPARE(session.Current().authToken, std::string(kTestToken));
    }

    void signingOutTellsTheServiceAndForgetsTheToken() {
        SessionOnService on(worker_);
        QVERIFY(on.Start());
        Session& session = *on.session;
        CloudSim& cloud = on.cloud;
        SignedInFolder& folder = on.folder;
        QSignalSpy changed(&session, &Session::signedInChanged);
        session.Logout();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        QVERIFY(!session.IsSignedIn());
        QCOMPARE(ReadIniValue(folder.Folder() + "session.ini", L"Account", L"Name", L"?"),
                 std::wstring());
        session.WaitForKeyring();
        std::string token;
        QCOMPARE(LookupSecret(folder.Folder(), token), SecretResult::NotFound);
        // The service heard of it with the old session.
        QTRY_VERIFY_WITH_TIMEOUT(
            cloud.Requests().find("/LoginOut?appType=1&authToken=" + std::string(kTestToken)) !=
                std::string::npos,
            20000);
    }

    void aForcedSignOutAsksNothingOfTheService() {
        SessionOnService on(worker_);
        QVERIFY(on.Start());
        Session& session = *on.session;
        session.ForceLogout();
        QVERIFY(!session.IsSignedIn());
        session.WaitForKeyring();
        std::string token;
        QCOMPARE(LookupSecret(on.folder.Folder(), token), SecretResult::NotFound);
        // Whatever the worker had to do is done: nothing went to the service.
        Event idle;
        worker_.AddFunction([&idle] { idle.Set(); });
        QVERIFY(idle.WaitFor(20000));
        QCOMPARE(on.cloud.Requests(), std::string());
    }

    // A Secret Service that answers nothing (slow, or waiting on an unlock
    // prompt; here: stopped) does not hold the close up: the session's end
    // waits for it a short while, then goes without it and says so.
    void closingDoesNotWaitForASilentSecretService() {
        SessionOnService on(worker_);
        QVERIFY(on.Start());
        const QDBusReply<uint> pid =
            QDBusConnection::sessionBus().interface()->servicePid("org.freedesktop.secrets");
        QVERIFY(pid.isValid());
        QCOMPARE(::kill(static_cast<pid_t>(pid.value()), SIGSTOP), 0);
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{static_cast<pid_t>(pid.value())};
        on.session->ForceLogout(); // the keyring is asked to forget the token
        on.session.reset();        // returns though the keyring never answers
        const std::string log = ReadFile(LogFilePathFor(ExecutablePath()));
        QVERIFY(log.find("closing without waiting longer for the Secret Service") !=
                std::string::npos);
    }

    // The token moves to the Secret Service and leaves the file; the next
    // start finds it there.
    void aTokenFoundInTheFileMovesToTheSecretService() {
        if (!SecretServiceReachable()) QSKIP("needs a Secret Service");
        CloudSim cloud;
        TokenInFileFolder old(cloud.Url());
        Session session(old.settings, worker_);
        session.Start();
        QVERIFY(session.IsSignedIn());
        QTRY_COMPARE_WITH_TIMEOUT(old.TokenInFile(), std::wstring(), 20000);
        std::string stored;
        QCOMPARE(LookupSecret(old.folder.Folder(), stored), SecretResult::Ok);
        QCOMPARE(stored, std::string(kTestToken));

        Settings next;
        LoadSettings(next);
        Session again(next, worker_);
        QSignalSpy known(&again, &Session::known);
        again.Start();
        QVERIFY(known.wait(20000));
        QVERIFY(again.IsSignedIn());
    }

    // Without a Secret Service the file keeps the token, whatever the window
    // saves of the session meanwhile.
    void aTokenFoundInTheFileStaysThereWithoutASecretService() {
        if (SecretServiceReachable()) QSKIP("needs no Secret Service");
        CloudSim cloud;
        TokenInFileFolder old(cloud.Url());
        Session session(old.settings, worker_);
        session.Start();
        QVERIFY(session.IsSignedIn());
        session.WaitForKeyring();
        QCoreApplication::sendPostedEvents(); // the keyring's answer
        QVERIFY(SaveSettingsGroup(SettingsGroup::Session, old.settings));
        QCOMPARE(old.TokenInFile(), Utf8ToWide(kTestToken));
        Settings next;
        LoadSettings(next);
        QVERIFY(next.session.IsLoggedIn());
    }

private:
    TaskQueue worker_;
};

QTEST_GUILESS_MAIN(SessionTest)
#include "session_test.moc"
