// The window started for a user whose token is in a locked keyring: it says
// so, logs it and offers to unlock it, and goes on signed out only when the
// user declines. A real Secret Service (gnome-keyring in a private D-Bus
// session) whose login keyring the test locks.
// glib's headers before Qt's, whose "signals" keyword they use as a name.
#include <libsecret/secret.h>

#include "platform/ini_file.h"
#include "platform/secret_store.h"
#include "shell/text.h"
#include "shell/user_texts.h"
#include "window_fixture.h"

#include <QApplication>
#include <QSignalSpy>

#include <fstream>

using namespace window_test;

namespace {

// GNOME Keyring locks without a prompt.
bool LockLoginKeyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return false;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    bool locked = false;
    if (collection) {
        GList* objects = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) > 0;
        g_list_free(objects);
        g_object_unref(collection);
    }
    if (error) g_error_free(error);
    g_object_unref(service);
    return locked;
}

bool LogHas(const std::string& line) {
    const auto log = LogMessages();
    return std::find(log.begin(), log.end(), line) != log.end();
}

} // namespace

class LockedKeyringWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogFile::GetInstance(); }

    void theWindowSaysTheKeyringIsLockedAndGoesOnSignedOutWhenDeclined() {
        CloudSim cloud;
        DataFolder data;
        data.Settings("[Setting]\nServer=" + cloud.Url() + "\n");
        std::ofstream(data.Folder() + "session.ini")
            << "[Account]\nName=tester\nSocialType=mobile\nSocialId=10086\n";
        QCOMPARE(StoreSecret(data.Folder(), kTestToken), SecretResult::Ok);
        QVERIFY(LockLoginKeyring());

        Window window;
        MainWindow& w = window;
        auto text = std::make_shared<QString>();
        auto offered = std::make_shared<bool>(false);
        OnNextModal([text, offered](QDialog* dialog) {
            *text = MessageText(dialog);
            auto* cancel = dialog->findChild<QAbstractButton*>("cancelbtn");
            *offered = cancel && cancel->isVisibleTo(dialog);
            if (cancel) cancel->click();
        });
        QSignalSpy known(&w.AccountSession(), &Session::known);
        QVERIFY(w.Create());
        w.show();
        QVERIFY(known.count() > 0 || known.wait(20000));
        QCOMPARE(*text, QString::fromStdWString(Text(TextId::KeyringLocked)));
        QVERIFY2(*offered, "the unlock is a question: confirm or cancel");
        QVERIFY(LogHas("the keyring holding the sign-in is locked"));
        // Declined: signed out for this run, the user kept for the next start,
        // and the keyring still locked.
        QCOMPARE(known.first().first().toBool(), false);
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(Visible(w, "btn_login"));
        QCOMPARE(ReadIniValue(data.Folder() + "session.ini", L"Account", L"Name"),
                 std::wstring(L"tester"));
        QVERIFY(ProbeSecretService(data.Folder()).locked);
        QVERIFY(cloud.Requests().find("authToken=") == std::string::npos);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LockedKeyringWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "locked_keyring_window_test.moc"
