// The Setting page's editors, the profile between the program and the
// service, and what the window does with a sign-in, on the offscreen platform
// against the stand-in service (no Secret Service here).
#include "dock/serial_label.h"
#include "platform/ini_file.h"
#include "shell/birth_year.h"
#include "shell/text.h"
#include "shell/user_texts.h"
#include "ui/message_dialog.h"
#include "web/web_engine.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>

using namespace window_test;

namespace {

std::wstring Ini(const DataFolder& data, const wchar_t* section, const wchar_t* key) {
    return ReadIniValue(data.Folder() + "setting.ini", section, key, L"<none>");
}

// The lines under the profile and the alarms, as the page says them.
QString ProfileSaid(const QStringList& names, bool notSent) {
    // One line for each name, in the order given, with the line about sending last. No names and
    // notSent false give an empty string, which the tests take to mean that the label is hidden.
    // For one name and false the text is that single line, with no line break after it.
    QStringList lines;
    for (const QString& name : names)
        lines << name + QStringLiteral("的设置无法读取，请重新选择");
    if (notSent) lines << QStringLiteral("在此之前，个人资料不会发送给服务");
    return lines.join('\n');
}
// The numbers are the alarms' own, counted from 1 as in the Clock1 to Clock3 keys. An empty list
// gives an empty string, the same sign for a hidden label as above.
QString AlarmsSaid(const QList<int>& alarms) {
    QStringList lines;
    for (int n : alarms)
        lines << QStringLiteral(
                     "闹钟 %1 的设置无法读取，请重新设置；在此之前，同步不会改动戒指上的闹钟")
                     .arg(n);
    return lines.join('\n');
}

// Counts plain substrings, so the text searched for has to be specific enough. "/UserProfiles?"
// with its leading slash does not count a "/getUserProfiles" request, where "get" stands between
// the slash and the name.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table that the
// slot of the same name then runs through row by row. The tests write setting.ini before they
// create the window, because they check what it makes of the stored values. Clicking another tab
// leaves the Setting page and saves it, so the checks on the file come after such a click. The
// program's log is shared by the whole run, while each test has a data folder of its own.
class SettingPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Points the session bus at a socket that does not exist, so that no Secret Service is
        // found even on a desktop that runs one. It has to be set before anything connects to the
        // bus, hence here, ahead of the first test; the sign-in tests below rely on it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }

    // The first row has no Keep key at all, so it checks the default; the other two set the key
    // explicitly.
    void theArchiveSwitchAndSizeShowTheSettingAndTheFolder_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("on");
        QTest::newRow("on by default") << "" << true;
        QTest::newRow("switched off") << "[Archive]\nKeep=0\n" << false;
        QTest::newRow("switched on") << "[Archive]\nKeep=1\n" << true;
    }
    void theArchiveSwitchAndSizeShowTheSettingAndTheFolder() {
        QFETCH(QString, settings);
        QFETCH(bool, on);
        DataFolder data;
        data.Settings(settings.toStdString());
        // The two archived files make 1000 + 2012 = 3012 bytes, and 3012 / 1024 = 2.94, shown as
        // 2.9 KB. The archive's files lie under archive/, then the ring's address, then the day.
        Touch(data.Folder() + "archive/A1B2C3D4E5F6/2026-01-05/1.dat", std::string(1000, 'a'));
        Touch(data.Folder() + "archive/A1B2C3D4E5F6/2026-01-06/2.dat", std::string(2012, 'b'));
        // Data files still waiting for the service are not the archive's.
        Touch(data.Folder() + "A1B2C3D4E5F6/3.dat", std::string(50000, 'c'));
        // Created after the files are in place, so the first showing of the page already has a
        // size to tell.
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        Click(w, "TabSetting");
        auto* keep = w.Form().Find<QCheckBox>("cb_archive_keep");
        QVERIFY(keep);
        QVERIFY(keep->isVisible());
        QCOMPARE(keep->text(), QStringLiteral("保存本地存档"));
        QCOMPARE(keep->isChecked(), on);
        QCOMPARE(Text(w, "archiveSize"), QStringLiteral("本地存档：2.9 KB"));

        // A click is saved at once, and back again.
        Click(w, "cb_archive_keep");
        // The expected value is the opposite of the starting one. In the default row the key was
        // missing until now, so this also shows that the click writes it. The second click has to
        // bring back the first state in the file as well as on screen.
        QCOMPARE(Ini(data, L"Archive", L"Keep"), std::wstring(on ? L"0" : L"1"));
        QCOMPARE(w.AppSettings().keepArchive, !on);
        Click(w, "cb_archive_keep");
        QCOMPARE(Ini(data, L"Archive", L"Keep"), std::wstring(on ? L"1" : L"0"));

        // Shown again, the page tells the size the archive has now.
        Touch(data.Folder() + "archive/A1B2C3D4E5F6/2026-01-07/3.dat",
              std::string(12 * 1024 * 1024, 'd'));
        // The size is taken when the page is shown, so the test leaves the page and comes back. 12
        // MiB plus the earlier 3012 bytes is 12.003 MB, shown as 12.0 MB, in the larger unit this
        // time.
        Click(w, "TabHome");
        Click(w, "TabSetting");
        QCOMPARE(Text(w, "archiveSize"), QStringLiteral("本地存档：12.0 MB"));
        QCOMPARE(keep->isChecked(), on);
    }

    // The page stays open during the whole sync, so the size label has to follow the archive
    // without the page being shown again.
    void aSyncFromTheSettingPageShowsTheArchiveGrown() {
        DockedWindow docked({"--file", "41:3000"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        Click(w, "TabSetting");
        QCOMPARE(Text(w, "archiveSize"), QStringLiteral("本地存档：0 B"));
        bool ended = false;
        // Connected before the click, so that the report cannot be missed however quickly the sync
        // ends.
        QObject::connect(&w.Sync(), &SyncController::finished, &w,
                         [&ended](const SyncResult&) { ended = true; });
        Click(w, "btn_sync");
        // The end of the sync is waited for first, with a long bound. The label is then polled
        // separately, since it may change a little after the report.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        // The 3012 bytes the service confirmed, kept in the archive.
        QTRY_COMPARE(Text(w, "archiveSize"), QStringLiteral("本地存档：2.9 KB"));
        // Once confirmed, the file is no longer among those waiting for the service, which lie
        // directly under the ring's address and not under archive/.
        QVERIFY(!fs::exists(docked.data.Folder() + "A1B2C3D4E5F6/41.dat"));
    }

    // Each row gives a settings file, what the ten editors then show, what the file holds after
    // the page is left, and the two problem texts. The order inside the lists matters: the test
    // matches them by index with its own arrays of editors and keys.
    void editorsShowTheSettingsAndStoreWhatTheyShow_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>(
            "shown"); // height, weight, year, gender, hour 1..3, minute 1..3
        QTest::addColumn<QStringList>("stored"); // Height, Weight, BirthDay, Gender, Clock1..3
        QTest::addColumn<QStringList>("said");   // under the profile, under the alarms
        const QStringList nothing{"", ""};
        // An empty file still ends with all seven values stored, because leaving the page writes
        // the defaults out. An alarm is stored as four numbers with dots between: hour, minute, a
        // third number that no editor here shows, and the flags.
        QTest::newRow("defaults") << "" << QStringList{"170", "70", "1982", "男", "0",
                                                       "0",   "0",  "0",    "0",  "0"}
                                  << QStringList{"170",      "70",       "1982",    "男",
                                                 "0.0.30.0", "0.0.30.0", "0.0.30.0"}
                                  << nothing;
        // The flags are a sum of bits: 128 for switched on, then 1 for Monday up to 64 for Sunday.
        // So 159 = 128 + 31 is on from Monday to Friday, 224 = 128 + 64 + 32 is on at the weekend,
        // and 0 is off with no day.
        QTest::newRow("values")
            << "[User]\nHeight=180\nWeight=65\nBirthDay=1990\nGender=女\n"
               "[Clock]\nClock1=7.30.30.159\nClock2=23.59.30.0\nClock3=6.5.30.224\n"
            << QStringList{"180", "65", "1990", "女", "7", "23", "6", "30", "59", "5"}
            << QStringList{"180", "65", "1990", "女", "7.30.30.159", "23.59.30.0", "6.5.30.224"}
            << nothing;
        // Edits of the last run that still wait to be sent are what the editors show.
        QTest::newRow("edits waiting to be sent")
            << "[User]\nHeight=180\nWeight=65\nBirthDay=1990\nGender=女\nChanged=1\n"
            << QStringList{"180", "65", "1990", "女", "0", "0", "0", "0", "0", "0"}
            << QStringList{"180", "65", "1990", "女", "0.0.30.0", "0.0.30.0", "0.0.30.0"}
            << nothing;
        // The ends of what the editors offer.
        QTest::newRow("the ends of the ranges")
            << "[User]\nHeight=250\nWeight=10\nBirthDay=1900\n[Clock]\nClock1=23.0.30.0\n"
               "Clock3=0.59.30.255\n"
            << QStringList{"250", "10", "1900", "男", "23", "0", "0", "0", "0", "59"}
            << QStringList{"250", "10", "1900", "男", "23.0.30.0", "0.0.30.0", "0.59.30.255"}
            << nothing;
        // Stored values the program cannot take show as none; they stay in
        // the file as they are, never replaced by a default.
        QTest::newRow("unreadable")
            << "[User]\nHeight=abc\nWeight=-5\nBirthDay=3000\nGender=x\n[Clock]\n"
               "Clock2=7.30\nClock3=25.77.30.999\n"
            << QStringList{"", "", "", "", "0", "", "", "0", "", ""}
            << QStringList{"abc", "-5", "3000", "x", "0.0.30.0", "7.30", "25.77.30.999"}
            << QStringList{ProfileSaid({"身高", "体重", "出生年份", "性别"}, true),
                           AlarmsSaid({2, 3})};
        // A birth year alone that cannot be read holds no upload back.
        QTest::newRow("an unreadable birth year")
            << "[User]\nBirthDay=19x2\n"
            << QStringList{"170", "70", "", "男", "0", "0", "0", "0", "0", "0"}
            << QStringList{"170", "70", "19x2", "男", "0.0.30.0", "0.0.30.0", "0.0.30.0"}
            << QStringList{ProfileSaid({"出生年份"}, false), ""};
        // Height, weight, year and the first alarm's hour are each one step past the range. In the
        // second alarm the hour, the minute and the flags would all be taken, as the row for the
        // ends of the ranges shows; the 99 in third place alone makes the whole alarm unreadable,
        // and its hour and minute show as none too.
        QTest::newRow("out of range")
            << "[User]\nHeight=49\nWeight=301\nBirthDay=1899\n[Clock]\nClock1=24.0.30.0\n"
               "Clock2=23.59.99.255\n"
            << QStringList{"", "", "", "男", "", "", "0", "", "", "0"}
            << QStringList{"49", "301", "1899", "男", "24.0.30.0", "23.59.99.255", "0.0.30.0"}
            << QStringList{ProfileSaid({"身高", "体重", "出生年份"}, true), AlarmsSaid({1, 2})};
    }
    // Follows one row the whole way: load, show, compare the editors and the problem lines, leave
    // the page, then compare the file. Nothing is picked, so a difference in the file would come
    // from the page's own saving.
    void editorsShowTheSettingsAndStoreWhatTheyShow() {
        QFETCH(QString, settings);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, said);
        DataFolder data;
        data.Settings(settings.toStdString());
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        Click(w, "TabSetting");
        const char* combos[] = {"cb_user_height",  "cb_user_weight",  "cb_user_year",
                                "cb_user_gender",  "cb_clock_hour_1", "cb_clock_hour_2",
                                "cb_clock_hour_3", "cb_clock_min_1",  "cb_clock_min_2",
                                "cb_clock_min_3"};
        // An editor without a selection reads as an empty string, which is how the rows write an
        // unreadable value. The order of the names above is the order of the "shown" column.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(Current(w, combos[i]), shown[i]);
        const char* lines[] = {"profileProblem", "alarmProblem"};
        for (int i = 0; i < 2; ++i) {
            // With nothing to say, the line has to be hidden and not merely empty; its text is
            // compared only when it is expected to be visible.
            QCOMPARE(Visible(w, lines[i]), !said[i].isEmpty());
            if (!said[i].isEmpty()) QCOMPARE(Text(w, lines[i]), said[i]);
        }
        // The editors offer what the profile takes, and nothing else.
        const struct {
            // Both ends are included, so height offers 250 - 50 + 1 = 201 items. Checking the
            // count together with the first and last item catches a range that has moved as well
            // as one that has grown. The last year is computed, so the test does not age.
            const char* combo;
            int first, last;
        } ranges[] = {{"cb_user_height", 50, 250},
                      {"cb_user_weight", 10, 300},
                      {"cb_user_year", 1900, ThisYear()}};
        for (const auto& range : ranges) {
            auto* combo = w.Form().Find<QComboBox>(range.combo);
            QCOMPARE(combo->count(), range.last - range.first + 1);
            QCOMPARE(combo->itemText(0), QString::number(range.first));
            QCOMPARE(combo->itemText(combo->count() - 1), QString::number(range.last));
        }
        // Leaving the page is what saves it. The unreadable values have to come through that save
        // as they were.
        Click(w, "TabHome");
        const wchar_t* keys[] = {L"Height", L"Weight", L"BirthDay", L"Gender"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QString::fromStdWString(Ini(data, L"User", keys[i])), stored[i]);
        // The first four entries of the row are the profile, so alarm n is at index 3 + n: Clock1
        // at 4, Clock3 at 6.
        for (int n = 1; n <= 3; ++n)
            QCOMPARE(QString::fromStdWString(
                         Ini(data, L"Clock", (L"Clock" + std::to_wstring(n)).c_str())),
                     stored[3 + n]);
    }

    // Any editor of an unreadable alarm sets it again, to what the editors
    // show; another alarm's editors leave it as it is.
    void anUnreadableAlarmIsSetByAnyOfItsEditors_data() {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("item"); // picked; empty: clicked
        QTest::addColumn<QString>("stored");
        // Only the hour is picked; the minute, which showed none, becomes 0, and the flags 999
        // become 0, giving 21.0.30.0. The old numbers are not carried over in part.
        QTest::newRow("its hour") << "cb_clock_hour_2"
                                  << "21"
                                  << "21.0.30.0";
        QTest::newRow("its minute") << "cb_clock_min_2"
                                    << "15"
                                    << "0.15.30.0";
        // One click turns the alarm on from the cleared state, so only the bit 128 is set, at 0:00
        // with no weekday.
        QTest::newRow("its switch") << "cb_clock_switch_2"
                                    << ""
                                    << "0.0.30.128";
        // Wednesday is the third day, so its bit is 4. The alarm is readable again but still
        // switched off, since 128 is missing.
        QTest::newRow("its Wednesday") << "cb_clock_week3_2"
                                       << ""
                                       << "0.0.30.4";
        // The edit itself is valid and is saved for alarm 1, but the save of the whole page must
        // still leave alarm 2's text untouched.
        QTest::newRow("another alarm's hour") << "cb_clock_hour_1"
                                              << "6"
                                              << "25.77.30.999";
        QTest::newRow("another alarm's switch") << "cb_clock_switch_3"
                                                << ""
                                                << "25.77.30.999";
    }
    void anUnreadableAlarmIsSetByAnyOfItsEditors() {
        QFETCH(QString, editor);
        QFETCH(QString, item);
        QFETCH(QString, stored);
        DataFolder data;
        data.Settings("[Clock]\nClock2=25.77.30.999\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        Click(w, "TabSetting");
        QCOMPARE(Text(w, "alarmProblem"), AlarmsSaid({2}));
        // Kept in a variable because Click and Pick are given a pointer into it; a temporary would
        // be gone after its own statement.
        const QByteArray name = editor.toLatin1();
        if (item.isEmpty())
            Click(w, name.constData());
        else
            QVERIFY(Pick(w, name.constData(), item));
        // A row that expects the old text back is one where the alarm stays unreadable, so the
        // problem line must still be there. In the other rows it has to go at once, before the
        // page is left.
        const bool set = stored != "25.77.30.999";
        QCOMPARE(Visible(w, "alarmProblem"), !set);
        if (set) {
            QCOMPARE(Current(w, "cb_clock_hour_2"), stored.section('.', 0, 0));
            QCOMPARE(Current(w, "cb_clock_min_2"), stored.section('.', 1, 1));
        }
        Click(w, "TabHome");
        QCOMPARE(QString::fromStdWString(Ini(data, L"Clock", L"Clock2")), stored);
    }

    // Checks the flags in both directions: from the stored number to the buttons, then from the
    // clicks back to a number. The alarm's switch is drawn the other way round, with the selected
    // state meaning off.
    void alarmSwitchesAndWeekdays() {
        DataFolder data;
        data.Settings("[Clock]\nClock1=7.30.30.159\n"); // on, Monday to Friday
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        Click(w, "TabSetting");
        auto checked = [&w](const char* name) {
            return w.Form().Find<QAbstractButton>(name)->isChecked();
        };
        QVERIFY(!checked("cb_clock_switch_1")); // on: not selected
        QVERIFY(checked("cb_clock_switch_2"));  // off
        // The weekday buttons are named by day first and alarm second, with Monday as day 1. From
        // 159 the days 1 to 5 are selected and 6 and 7 are not.
        for (int day = 1; day <= 7; ++day)
            QCOMPARE(checked(QStringLiteral("cb_clock_week%1_1").arg(day).toLatin1()), day <= 5);
        Click(w, "cb_clock_switch_1");                               // off
        w.Form().Find<QAbstractButton>("cb_clock_week7_1")->click(); // and Sunday
        Click(w, "TabHome");
        // 159 loses 128 for the switch and gains 64 for Sunday: 159 - 128 + 64 = 95. The weekdays
        // are kept although the alarm is now off.
        QCOMPARE(Ini(data, L"Clock", L"Clock1"), std::wstring(L"7.30.30.95")); // 0x5F
        QCOMPARE(w.AppSettings().profile.changed, std::wstring(L"0")); // alarms are no profile
    }

    // The changed mark decides whether the profile is uploaded, so filling the editors when the
    // page is shown must not set it. Otherwise opening the page would count as an edit.
    void onlyTheUsersOwnPickChangesTheProfile() {
        DataFolder data;
        data.Settings("[User]\nHeight=abc\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        Click(w, "TabSetting");
        // The program's own selections mark nothing.
        QCOMPARE(w.AppSettings().profile.changed, std::wstring(L"0"));
        QVERIFY(Pick(w, "cb_user_height", "180"));
        // Set with the pick itself, before the page is left; the file follows when the page is
        // saved.
        QCOMPARE(w.AppSettings().profile.changed, std::wstring(L"1"));
        Click(w, "TabHome");
        QCOMPARE(Ini(data, L"User", L"Height"), std::wstring(L"180")); // picked: replaced
        QCOMPARE(Ini(data, L"User", L"Changed"), std::wstring(L"1"));
    }

    void anEditedProfileGoesToTheServiceUntilItIsConfirmed() {
        SignedInWindow signedIn;
        signedIn.data.Settings("[Setting]\nServer=" + signedIn.cloud.Url() +
                               "\n[User]\nHeight=180\nChanged=1\n");
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        CloudSim& cloud = signedIn.cloud;
        // Local edits wait: no fetch of the service's copy, the upload at once.
        QVERIFY(
            cloud.Logged("/UserProfiles?appType=1&authToken=korvi-test-token&socialType="
                         "mobile&socialId=10086&sex=0&birthYear=1982&height=180&weight=70 200"));
        QTRY_COMPARE_WITH_TIMEOUT(w.AppSettings().profile.changed, std::wstring(L"0"), 10000);
        // Confirmed: the home summary is fetched again.
        QVERIFY(cloud.Logged("/getJsonAppHome"));
        // At least two home requests: one from the start and one after the confirmation. The count
        // of zero below matters because a fetched profile could replace the edit that is still
        // waiting.
        QTRY_VERIFY_WITH_TIMEOUT(Count(cloud.Requests(), "/getJsonAppHome") >= 2, 10000);
        QCOMPARE(Count(cloud.Requests(), "/getUserProfiles"), 0);
        QCOMPARE(w.AppSettings().profile.height, std::wstring(L"180"));
    }

    // However the upload ends without the service's confirmation, the next
    // showing of a page 0 to 2 sends it again.
    void anUploadThatFailsIsSentAgain_data() {
        // Each row makes the reply fail in a different way, although the request itself reached
        // the service. The window cannot tell whether the values were taken, so the edit has to
        // stay marked.
        QTest::addColumn<QString>("fault"); // of the upload's reply
        QTest::newRow("cut short") << "cut";
        QTest::newRow("empty") << "empty";
        QTest::newRow("a server error") << "500";
        QTest::newRow("no JSON") << "not-json";
    }
    void anUploadThatFailsIsSentAgain() {
        QFETCH(QString, fault);
        SignedInWindow signedIn({"--fault", fault.toStdString() + "@/UserProfiles"});
        signedIn.data.Settings("[Setting]\nServer=" + signedIn.cloud.Url() +
                               "\n[User]\nHeight=180\nChanged=1\n");
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        CloudSim& cloud = signedIn.cloud;
        QVERIFY(cloud.Logged("/UserProfiles?"));
        // The request being logged does not mean that its reply has been handled. Without this
        // wait the mark could still be 1 simply because the reply was not read yet.
        QVERIFY(Settle(signedIn.window));
        QCOMPARE(w.AppSettings().profile.changed, std::wstring(L"1")); // not confirmed
        Click(w, "TabHealth"); // the next showing of a page 0 to 2 sends it again
        // Exactly one more upload, not a series of them. The fault is still in place, so the mark
        // has to survive the second failure too.
        QTRY_COMPARE_WITH_TIMEOUT(Count(cloud.Requests(), "/UserProfiles?"), 2, 10000);
        QVERIFY(Settle(signedIn.window));
        QCOMPARE(w.AppSettings().profile.changed, std::wstring(L"1"));
    }

    void theServicesProfileReplacesTheLocalOneAndCannotAddKeys() {
        // A height with line breaks in it, followed by what would be a section and a key of its
        // own if it were written to setting.ini as it stands.
        const std::string height = "170\r\n[Setting]\r\nServer=http://elsewhere.example";
        SignedInWindow signedIn({"--profile-height", height});
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        // The local weight is 70 by default and the service's is 68, so this wait ends when the
        // reply has been taken over. The checks after it would otherwise look at the old profile.
        QTRY_COMPARE_WITH_TIMEOUT(w.AppSettings().profile.weight, std::wstring(L"68"), 10000);
        QCOMPARE(w.AppSettings().profile.height, Utf8ToWide(height));
        QCOMPARE(w.AppSettings().profile.gender, std::wstring(L"男"));
        QCOMPARE(Text(w, "UserNameLabel"), QString("测试用户"));
        Click(w, "TabSetting");
        QCOMPARE(Current(w, "cb_user_weight"), QString("68"));
        Click(w, "TabHome");
        QCOMPARE(Ini(signedIn.data, L"User", L"Height"), Utf8ToWide(height));
        QCOMPARE(Ini(signedIn.data, L"Setting", L"Server"), Utf8ToWide(signedIn.cloud.Url()));
    }

    void aProfileReplyForAnEarlierSessionIsDropped() {
        SignedInWindow signedIn;
        // With Changed=1 the start uploads the profile and does not fetch it, so the
        // /getUserProfiles request waited for below can only be the one this test makes.
        signedIn.data.Settings("[Setting]\nServer=" + signedIn.cloud.Url() +
                               "\n[User]\nChanged=1\n");
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        QVERIFY(Settle(signedIn.window));
        // The request and the sign-out follow each other without the event loop running in
        // between, so the window cannot handle the reply before the session has ended.
        w.Profile().Request();
        w.ForceLogout(); // before the reply can arrive
        QVERIFY(signedIn.cloud.Logged("/getUserProfiles"));
        QVERIFY(Settle(signedIn.window));
        QCOMPARE(w.AppSettings().profile.weight, std::wstring(L"70")); // the reply says 68
        QVERIFY(!w.IsLoggedIn());
    }

    void aSyncFromTheSettingPageSendsTheAlarmsOnScreen() {
        DockedWindow docked({});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        Click(w, "TabSetting");
        QVERIFY(Pick(w, "cb_clock_hour_2", "21"));
        QVERIFY(Pick(w, "cb_clock_min_2", "15"));
        // The page is still open and has not been saved by leaving it, so the picks have to reach
        // the ring from the sync itself.
        Click(w, "btn_sync");
        QTRY_VERIFY_WITH_TIMEOUT(!w.Sync().IsRunning(), 30000);
        // Alarm 2 is bytes 5 to 8: 21:15, 30, off.
        QCOMPARE(docked.ring.ReadState()["alarms"].substr(8, 8), std::string("150F1E00"));
    }

    // Stored values the program cannot take are said on the page and never
    // reach the ring or the service as they stand; set again, they do.
    void storedValuesThatCannotBeReadNeverReachTheRingOrTheService() {
        // Alarm 1 is readable and alarm 2 is not, and three of the profile's values cannot be read
        // while an edit waits. The test goes through what is held back, then sets the values again
        // one group at a time.
        DockedWindow docked({}, {},
                            "[User]\nHeight=abc\nWeight=-5\nBirthDay=3000\nChanged=1\n"
                            "[Clock]\nClock1=7.30.30.159\nClock2=25.77.30.999\n");
        // The log is the program's: earlier tests wrote to it too.
        auto logged = [](const std::string& line) {
            const std::vector<std::string> lines = LogMessages();
            return std::count(lines.begin(), lines.end(), line);
        };
        const std::string notSent = "profile not sent: a value of it cannot be read";
        const std::string alarmsLeft =
            "闹钟 2 的设置无法读取，戒指上的闹钟没有改动；请在“我的”页面重新设置";
        // Counted before the window opens, so that the checks below compare against this start and
        // not against zero.
        const auto notSentBefore = logged(notSent), alarmsLeftBefore = logged(alarmsLeft);
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        CloudSim& cloud = docked.cloud;
        QTRY_VERIFY_WITH_TIMEOUT(w.AccountSession().IsKnown(), 20000);
        // The start sends edits waiting: not these.
        QVERIFY(Settle(*docked.window));
        QCOMPARE(Count(cloud.Requests(), "/UserProfiles?"), 0);
        // The line in the log shows that the upload was considered and held back. The zero
        // requests alone could also mean that nothing had been tried yet.
        QVERIFY(logged(notSent) > notSentBefore);

        Click(w, "TabSetting");
        // For alarm 2 the hour and the minute both show none, while alarm 1 beside it still shows
        // its own 7.
        for (const char* combo : {"cb_user_height", "cb_user_weight", "cb_user_year",
                                  "cb_clock_hour_2", "cb_clock_min_2"})
            QCOMPARE(Current(w, combo), QString());
        QCOMPARE(Current(w, "cb_clock_hour_1"), QString("7"));
        QCOMPARE(Text(w, "profileProblem"), ProfileSaid({"身高", "体重", "出生年份"}, true));
        QCOMPARE(Text(w, "alarmProblem"), AlarmsSaid({2}));

        // A sync sets the clock and brings the data, not the alarms.
        auto sync = [&w] {
            bool ended = false;
            // Let go with the wait: the next sync's report must not reach it.
            const QMetaObject::Connection told =
                QObject::connect(&w.Sync(), &SyncController::finished, &w,
                                 [&ended](const SyncResult&) { ended = true; });
            Click(w, "btn_sync");
            // Waits for the report itself, with a bound. The result says whether it came, so a
            // sync that never ends fails the check at the call.
            const bool done = QTest::qWaitFor([&ended] { return ended; }, 60000);
            QObject::disconnect(told);
            return done;
        };
        QVERIFY(sync());
        auto ring = docked.ring.ReadState();
        // No alarm is sent at all, not even the readable alarm 1: one unreadable alarm leaves the
        // ring's whole set as it is. The clock is still set once, so the rest of the sync went
        // ahead.
        QCOMPARE(ring["alarm-sets"], std::string("0"));
        QCOMPARE(ring["clock-sets"], std::string("1"));
        QCOMPARE(logged(alarmsLeft), alarmsLeftBefore + 1);

        // Set again on the page, the alarm goes with the next sync.
        QVERIFY(Pick(w, "cb_clock_hour_2", "21"));
        QVERIFY(!Visible(w, "alarmProblem"));
        QCOMPARE(Current(w, "cb_clock_min_2"), QString("0"));
        QVERIFY(sync());
        ring = docked.ring.ReadState();
        QCOMPARE(ring["alarm-sets"], std::string("1"));
        QCOMPARE(ring["alarms"], std::string("071E1E9F15001E0000001E00"));

        // The page shown, nothing went to the service; picked, the values go.
        const auto notSentOnSetting = logged(notSent);
        Click(w, "TabHealth");
        QVERIFY(Settle(*docked.window));
        QVERIFY(logged(notSent) > notSentOnSetting);
        QCOMPARE(Count(cloud.Requests(), "/UserProfiles?"), 0);
        Click(w, "TabSetting");
        QVERIFY(Pick(w, "cb_user_height", "180"));
        QVERIFY(Pick(w, "cb_user_weight", "65"));
        // With height and weight picked, only the birth year is left, and the line saying that
        // nothing is sent has gone: an unreadable year alone holds no upload back.
        QCOMPARE(Text(w, "profileProblem"), ProfileSaid({"出生年份"}, false));
        Click(w, "TabHome");
        // The birth year that cannot be read is left out: the service keeps its own.
        QVERIFY(cloud.Logged("&socialId=10086&sex=0&height=180&weight=65 200"));
        QCOMPARE(Count(cloud.Requests(), "/UserProfiles?"), 1);
        for (const char* value : {"height=abc", "weight=-5", "birthYear="})
            QCOMPARE(Count(cloud.Requests(), value), 0);
        // The file keeps the unreadable year even though the profile around it was edited, saved
        // and sent.
        QCOMPARE(Ini(docked.data, L"User", L"BirthDay"), std::wstring(L"3000"));
        QCOMPARE(Ini(docked.data, L"Clock", L"Clock2"), std::wstring(L"21.0.30.0"));
    }

    void aSignInWithoutASecretServiceIsToldItIsNotRemembered() {
        SignedOutWindow out;
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        DataFolder& data = out.data;
        LoginInfo info = TestLogin();
        // Prepared before the sign-in that brings up the message. The text it hands back is empty
        // until a message has been shown.
        auto notice = ConfirmNextMessage();
        w.HandleLoginResult(true, true, info);
        QVERIFY(w.IsLoggedIn());
        QTRY_COMPARE_WITH_TIMEOUT(
            *notice, QString::fromStdWString(Text(TextId::SignInNotRemembered)), 20000);
        QVERIFY(w.IsLoggedIn()); // for this run
        // The fallback is "?", so an empty result means that the key is there with no value: the
        // token is not left in the file when it cannot be stored elsewhere. The name is written
        // all the same.
        QCOMPARE(ReadIniValue(data.Folder() + "session.ini", L"Account", L"Token", L"?"),
                 std::wstring());
        QCOMPARE(ReadIniValue(data.Folder() + "session.ini", L"Account", L"Name"),
                 std::wstring(L"测试用户"));
        QVERIFY(!w.AccountSession().TokenRemembered());
    }

    void signingInOnTheSettingPageKeepsTheProfileOfTheReply() {
        SignedOutWindow out;
        QVERIFY(out.Open());
        MainWindow& w = out.window;
        DataFolder& data = out.data;
        // The page is open with a height of 170 when the sign-in comes. If it were saved before
        // its editors were filled again, that 170 would overwrite the 181 of the reply.
        Click(w, "TabSetting"); // the editors show the defaults
        LoginInfo info = TestLogin();
        info.height = "181";
        // A number this large is taken as a year and stored unchanged as BirthDay.
        info.showAge = "1991";
        info.sex = "1"; // weight: not in the reply, the profile keeps its own
        auto notice = ConfirmNextMessage();
        w.HandleLoginResult(true, true, info);
        // The page was saved as the sign-in showed it again: with the profile
        // of the reply, not the editors' old values.
        QCOMPARE(Current(w, "cb_user_height"), QString("181"));
        QCOMPARE(Current(w, "cb_user_gender"), QString("女"));
        QCOMPARE(Ini(data, L"User", L"Height"), std::wstring(L"181"));
        QCOMPARE(Ini(data, L"User", L"BirthDay"), std::wstring(L"1991"));
        QCOMPARE(Ini(data, L"User", L"Weight"), std::wstring(L"70"));
        QCOMPARE(Ini(data, L"User", L"Gender"), std::wstring(L"女"));
        // Values that came from the service are no edit of the user's, so they must not be sent
        // back to it.
        QCOMPARE(Ini(data, L"User", L"Changed"), std::wstring(L"0"));
        // The notice that the sign-in is not remembered comes here too, and the test waits for it
        // before the window goes.
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isEmpty(), 20000);
    }

    void theLabelButtonPrintsTheNextSerialAndRecordsIt() {
        RingSim ring;
        DataFolder data;
        TempDir line;
        const std::string device = line / "lp0"; // an existing device takes the job
        const std::string record = line / "record.txt";
        std::ofstream(device).flush();
        // Show=1 is what makes the button visible. Mac names the record file in advance, so the
        // button does not have to ask for one.
        data.Settings("[Setting]\nDock=" + ring.Port() + "\nMac=" + record +
                      "\n[Zebar]\nShow=1\nNumber=41\nDevice=" + device + "\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QVERIFY(Visible(w, "btn_export"));
        std::time_t now = std::time(nullptr);
        std::tm today{};
        localtime_r(&now, &today);
        // The serial depends on the day as well as on the counter, so the expected one is built
        // with the program's own function from today's date.
        const std::string serial = FormatLabelSerial("A1R1", today, 41);
        auto said = ConfirmNextMessage();
        Click(w, "btn_export");
        QTRY_COMPARE_WITH_TIMEOUT(*said, QString::fromStdString("打印串号(" + serial + ")成功！"),
                                  20000);
        // The device is a plain file, so the bytes of the print job can be read back. The record
        // gets one line: the serial, the ring's address, and CR LF.
        QCOMPARE(ReadFile(device), FormatLabelJob(w.AppSettings().label, serial));
        QCOMPARE(ReadFile(record), serial + ",A1B2C3D4E5F6\r\n");
        // The counter moves from 41 to 42 in the file and in memory; the next label would take 42.
        QCOMPARE(Ini(data, L"Zebar", L"Number"), std::wstring(L"42"));
        QCOMPARE(w.AppSettings().label.serialCounter, 42);
    }

    // korvi-cli labels between two of the window's take numbers the window
    // then never repeats.
    void theLabelButtonTakesTheNumberAfterKorviClisLabels() {
        RingSim ring;
        RingSim cliRing; // a dock of its own: the window's queries never meet korvi-cli's
        DataFolder data;
        TempDir line;
        const std::string device = line / "lp0", record = line / "record.txt";
        std::ofstream(device).flush();
        data.Settings("[Setting]\nDock=" + ring.Port() + "\nMac=" + record +
                      "\n[Zebar]\nShow=1\nNumber=41\nDevice=" + device + "\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        // What the window says for a label, and what it says for number counter.
        const auto label = [&w] {
            auto said = ConfirmNextMessage();
            // The message is prepared before each click, and the empty text returned on a timeout
            // cannot equal an expected one, so the comparison fails.
            Click(w, "btn_export");
            // Nothing said within the bound reads as an empty text.
            return QTest::qWaitFor([&said] { return !said->isEmpty(); }, 20000) ? *said : QString();
        };
        const auto printed = [](int counter) {
            std::time_t now = std::time(nullptr);
            std::tm today{};
            localtime_r(&now, &today);
            return QString::fromStdString("打印串号(" + FormatLabelSerial("A1R1", today, counter) +
                                          ")成功！");
        };
        // The window takes 41 and leaves 42. The two labels of korvi-cli take 42 and 43 and leave
        // 44, so the window has to go by the stored number: its own memory would give 42 again.
        QCOMPARE(label(), printed(41));
        for (int n = 0; n < 2; ++n) {
            ProcessResult cli = RunProcess({KORVI_CLI_PATH, "--port", cliRing.Port(), "label"});
            // On a failure the error output of korvi-cli is shown as the reason.
            QVERIFY2(cli.exitCode == 0, cli.err.c_str());
        }
        QCOMPARE(Ini(data, L"Zebar", L"Number"), std::wstring(L"44"));
        QCOMPARE(label(), printed(44));
        QCOMPARE(Ini(data, L"Zebar", L"Number"), std::wstring(L"45"));
        QCOMPARE(w.AppSettings().label.serialCounter, 45);
        // One record line for each label, two from the window and two from korvi-cli, all in the
        // same file.
        QCOMPARE(Count(ReadFile(record), "\r\n"), 4);
    }

    void theLabelButtonTellsACounterOutOfRange() {
        RingSim ring;
        DataFolder data;
        TempDir line;
        // The / of TempDir binds tighter than +, so each path is joined before it goes into the
        // text. 10000 is the first number past the range 0-9999.
        data.Settings("[Setting]\nDock=" + ring.Port() + "\nMac=" + line / "record.txt" +
                      "\n[Zebar]\nShow=1\nNumber=10000\nDevice=" + line / "lp0" + "\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        auto said = ConfirmNextMessage();
        Click(w, "btn_export");
        QTRY_COMPARE_WITH_TIMEOUT(*said, QString("流水号已超过0-9999！"), 20000);
        // The refusal leaves the counter as it was, and the device's file is not created, so
        // nothing was printed.
        QCOMPARE(Ini(data, L"Zebar", L"Number"), std::wstring(L"10000"));
        QVERIFY(!fs::exists(line / "lp0"));
    }

    void theLabelButtonIsHiddenAndACancelledRecordChoicePrintsNothing() {
        DataFolder data;
        // Created with no settings file, so without Show=1, which is the state an ordinary user
        // has.
        Window hidden;
        QVERIFY(hidden.window.Create());
        hidden.window.show();
        QVERIFY(!Visible(hidden.window, "btn_export")); // not for users

        RingSim ring;
        TempDir line;
        // No Mac key this time, so the button has to ask where the record goes. The device path
        // does not exist yet, which lets the last checks see any print.
        data.Settings("[Setting]\nDock=" + ring.Port() +
                      "\n[Zebar]\nShow=1\nDevice=" + line / "lp0" + "\n");
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        for (int press = 0; press < 2; ++press) { // asked again at the next press
            bool asked = false;
            OnNextModal([&asked](QDialog* dialog) {
                // Checks that the dialog is the file choice and not some message, then cancels it.
                // The flag is new for each press, so the second one has to ask again on its own.
                asked = qobject_cast<QFileDialog*>(dialog) != nullptr;
                dialog->reject();
            });
            Click(w, "btn_export");
            QVERIFY(asked);
        }
        QVERIFY(Settle(window));
        QVERIFY(!fs::exists(line / "lp0"));
        // Neither key is written: a cancelled choice uses up no number and stores no path, which
        // is why the next press asks again.
        QCOMPARE(Ini(data, L"Zebar", L"Number"), std::wstring(L"<none>"));
        QCOMPARE(Ini(data, L"Setting", L"Mac"), std::wstring(L"<none>"));
    }

    // A settings file that cannot be read (a folder of that name) is said
    // once the window is up; the window runs on the defaults.
    void aSettingsFileThatCannotBeReadIsSaid() {
        DataFolder data;
        // A folder in the file's place cannot be read as a file, whatever rights the test runs
        // with.
        fs::create_directories(data.Folder() + "setting.ini");
        auto told = ConfirmNextMessage();
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        QTRY_VERIFY(!told->isEmpty());
        // The message has to name the full path, so that the user can find what is in the way.
        QVERIFY2(
            told->contains("无法读取 " + QString::fromStdString(data.Folder()) + "setting.ini"),
            qPrintable(*told));
        // Compared with a freshly made Settings, so the test does not repeat the default address.
        QCOMPARE(QString::fromStdString(w.AppSettings().serverBaseUrl),
                 QString::fromStdString(Settings().serverBaseUrl)); // the default
    }

    void aFailedSignInIsToldAndAClosedDialogIsNot() {
        DataFolder data;
        Window window;
        MainWindow& w = window;
        QVERIFY(w.Create());
        w.show();
        auto failed = ConfirmNextMessage();
        // The second argument decides whether the failure is told. The message runs inside this
        // call, so its text can be checked as soon as the call returns.
        w.HandleLoginResult(false, true, {});
        QCOMPARE(*failed, QString("登录失败，请重试！"));
        bool shown = false;
        // The timer fires in whichever event loop runs next. If the call below opened a message,
        // that would be the message's own loop and the timer would find the modal window; with
        // none opened, processEvents runs it and finds nothing.
        QTimer::singleShot(0, [&shown] { shown = QApplication::activeModalWidget() != nullptr; });
        w.HandleLoginResult(false, false, {}); // closed by the user: nothing to tell
        QCoreApplication::processEvents();
        QVERIFY(!shown);
        QVERIFY(!w.IsLoggedIn());
        const auto log = LogMessages();
        // Both failures are logged, told or not. This counts over the log of the whole run, so
        // another test that fails a sign-in before this one would change the number.
        QCOMPARE(std::count(log.begin(), log.end(), "login failed"), 2);
    }
};

int main(int argc, char** argv) {
    // Qt WebEngine has to be set up before the application object exists, which is why the file
    // has its own main and does not use QTEST_MAIN.
    PrepareWebEngine();
    QApplication app(argc, argv);
    SettingPageTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "setting_page_test.moc"
