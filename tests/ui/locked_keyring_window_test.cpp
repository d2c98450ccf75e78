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
        QVERIFY(LockLoginKeyring());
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
