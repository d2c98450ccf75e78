// The window started for a user whose token is in a locked keyring: it says
// so, logs it and offers to unlock it, and goes on signed out only when the
// user declines. A real Secret Service (gnome-keyring in a private D-Bus
// session) whose login keyring the test locks.
// glib's headers before Qt's, whose "signals" keyword they use as a name.
#include <libsecret/secret.h>

#include "keyring_lock.h"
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

// Unlocks the login keyring with its password as the desktop's keyring
// manager would, through GNOME Keyring's own interface: no prompt.
bool UnlockLoginKeyringElsewhere() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return false;
    bool unlocked = false;
    GVariant* opened =
        g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                    "org.freedesktop.Secret.Service", "OpenSession",
                                    g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (opened) {
        GVariant* output = nullptr;
        const gchar* session = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        static const char password[] = "korvi-test"; // tests/with-keyring.sh's
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, sizeof password - 1, 1),
            "text/plain");
        GVariant* done = g_dbus_connection_call_sync(
            bus, "org.gnome.keyring", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        unlocked = done != nullptr;
        if (done) g_variant_unref(done);
        g_variant_unref(output);
        g_variant_unref(opened);
    }
    if (error) {
        qWarning("unlock: %s", error->message);
        g_error_free(error);
    }
    g_object_unref(bus);
    return unlocked;
}

long LogCount(const std::string& line) {
    const auto log = LogMessages();
    return std::count(log.begin(), log.end(), line);
}

} // namespace

class LockedKeyringWindowTest : public QObject {
    Q_OBJECT
private slots:
    // One data folder for every case: its token stored, then the login
    // keyring locked.
    void initTestCase() {
        LogFile::GetInstance();
        cloud_ = std::make_unique<CloudSim>();
        data_ = std::make_unique<DataFolder>();
        data_->Settings("[Setting]\nServer=" + cloud_->Url() + "\n");
        std::ofstream(data_->Folder() + "session.ini")
            << "[Account]\nName=tester\nSocialType=mobile\nSocialId=10086\n";
        QCOMPARE(StoreSecret(data_->Folder(), kTestToken), SecretResult::Ok);
        QVERIFY(LockCollection(SECRET_COLLECTION_DEFAULT));
    }
    void cleanupTestCase() {
        data_.reset();
        cloud_.reset();
    }

    // Declined at once, or after an unlock whose prompt was dismissed (the
    // service's prompt cannot show: the test's environment has no display),
    // which asks again.
    void theWindowSaysTheKeyringIsLockedAndGoesOnSignedOutWhenDeclined_data() {
        QTest::addColumn<int>("unlockTries");
        QTest::newRow("declined") << 0;
        QTest::newRow("unlock dismissed, then declined") << 1;
    }
    void theWindowSaysTheKeyringIsLockedAndGoesOnSignedOutWhenDeclined() {
        QFETCH(int, unlockTries);
        DataFolder& data = *data_;
        const long loggedBefore = LogCount("the keyring holding the sign-in is locked");

        Window window;
        MainWindow& w = window;
        auto texts = std::make_shared<QStringList>();
        auto offered = std::make_shared<int>(0);
        // Each dialog: its text kept, confirmed unlockTries times, then cancelled.
        std::function<void()> answer = [&answer, texts, offered, unlockTries] {
            OnNextModal([&answer, texts, offered, unlockTries](QDialog* dialog) {
                texts->append(MessageText(dialog));
                auto* cancel = dialog->findChild<QAbstractButton*>("cancelbtn");
                if (cancel && cancel->isVisibleTo(dialog)) ++*offered;
                if (texts->size() <= unlockTries) {
                    answer(); // the next ask
                    dialog->findChildren<QAbstractButton*>("closebtn").last()->click();
                } else if (cancel) {
                    cancel->click();
                }
            });
        };
        answer();
        QSignalSpy known(&w.AccountSession(), &Session::known);
        QVERIFY(w.Create());
        w.show();
        QVERIFY(known.count() > 0 || known.wait(20000));
        QCOMPARE(texts->size(), unlockTries + 1);
        for (const QString& text : *texts)
            QCOMPARE(text, QString::fromStdWString(Text(TextId::KeyringLocked)));
        QCOMPARE(*offered, unlockTries + 1); // every ask is a question: confirm or cancel
        QCOMPARE(LogCount("the keyring holding the sign-in is locked") - loggedBefore,
                 long{unlockTries + 1});
        // Declined: signed out for this run, the user kept for the next start,
        // and the keyring still locked.
        QCOMPARE(known.first().first().toBool(), false);
        QVERIFY(!w.IsLoggedIn());
        QVERIFY(Visible(w, "btn_login"));
        QCOMPARE(ReadIniValue(data.Folder() + "session.ini", L"Account", L"Name"),
                 std::wstring(L"tester"));
        QVERIFY(ProbeSecretService(data.Folder()).locked);
        QVERIFY(cloud_->Requests().find("authToken=") == std::string::npos);
    }

    // Unlocked meanwhile (in the desktop's keyring manager, while the
    // question is up): confirmed, the unlock finds it open and the window
    // takes the session. Last: the keyring stays unlocked.
    void aKeyringUnlockedMeanwhileGivesTheSessionOnConfirm() {
        Window window;
        MainWindow& w = window;
        auto asked = std::make_shared<int>(0);
        auto unlocked = std::make_shared<bool>(false);
        OnNextModal([asked, unlocked](QDialog* dialog) {
            ++*asked;
            *unlocked = UnlockLoginKeyringElsewhere();
            dialog->findChildren<QAbstractButton*>("closebtn").last()->click();
        });
        QSignalSpy known(&w.AccountSession(), &Session::known);
        QVERIFY(w.Create());
        w.show();
        QVERIFY(known.count() > 0 || known.wait(20000));
        QCOMPARE(*asked, 1);
        QVERIFY(*unlocked);
        QCOMPARE(known.first().first().toBool(), true);
        QVERIFY(w.IsLoggedIn());
        QVERIFY(!Visible(w, "btn_login"));
        QVERIFY(cloud_->Logged("authToken=korvi-test-token"));
    }

private:
    std::unique_ptr<CloudSim> cloud_;
    std::unique_ptr<DataFolder> data_;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LockedKeyringWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "locked_keyring_window_test.moc"
