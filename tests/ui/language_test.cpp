// The window and its dialogs in Chinese and in English: the language chosen,
// the Setting page's choice saved, and no text cut off by the space its
// control has, on every page and dialog, in either language.
#include "mainwnd/firmware_dialog.h"
#include "platform/ini_file.h"
#include "shell/language.h"
#include "shell/user_texts.h"
#include "ui/message_dialog.h"
#include "ui/translations.h"
#include "web/login_dialog.h"
#include "web/web_engine.h"
#include "web/web_page_dialog.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>

using namespace window_test;

namespace {

// Where a text does not fit its control: "name: text (needs N, has M)".
// A control with room too narrow or too low for its text shows only part
// of it (or nothing, in a combo's field).
QStringList ClippedTexts(QWidget* root) {
    QStringList clipped;
    auto report = [&clipped](QWidget* w, const QString& text, int needs, int has) {
        clipped << QStringLiteral("%1: \"%2\" (needs %3, has %4)")
                       .arg(w->objectName(), text)
                       .arg(needs)
                       .arg(has);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    // Styled and laid out first, as before the screen shows them: texts set a
    // moment ago (the user's name from the service) take their room then.
    for (QWidget* w : widgets)
        w->ensurePolished();
    // A layout that changes asks its parent's layout in turn, one posted
    // request per level, down from the window.
    for (int level = 0; level < 16; ++level) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(root) || w->width() <= 0) continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || Qt::mightBeRichText(text)) continue;
            const QRect room = label->contentsRect().marginsRemoved(
                QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
            if (label->wordWrap()) {
                const int needs = label->heightForWidth(label->width());
                if (needs > label->height()) report(label, text, needs, label->height());
                continue;
            }
            const QStringList lines = text.split(QRegularExpression("\r?\n"));
            int widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, fm.horizontalAdvance(line));
            if (widest > room.width()) report(label, text, widest, room.width());
            const int high = fm.height() + fm.lineSpacing() * (int(lines.size()) - 1);
            if (high > room.height() + 1) report(label, text, high, room.height());
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            auto* box = static_cast<QAbstractButton*>(w);
            if (box->text().isEmpty()) continue;
            // The room beside the indicator that the style draws the text in.
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            option.rect = box->rect();
            const auto element = qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents
                                                             : QStyle::SE_RadioButtonContents;
            const int has = box->style()->subElementRect(element, &option, box).width();
            const int needs = fm.horizontalAdvance(box->text());
            if (needs > has) report(box, box->text(), needs, has);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString text = button->text();
            if (text.isEmpty()) continue;
            // The button's text between its edges, which take a few pixels.
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            const int needs = fm.horizontalAdvance(text) + icon + 4;
            if (needs > button->width()) report(button, text, needs, button->width());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.rect = combo->rect();
            const int field = combo->style()
                                  ->subControlRect(QStyle::CC_ComboBox, &option,
                                                   QStyle::SC_ComboBoxEditField, combo)
                                  .width();
            for (int n = 0; n < combo->count(); ++n) {
                const int needs = fm.horizontalAdvance(combo->itemText(n));
                if (needs > field) report(combo, combo->itemText(n), needs, field);
            }
        }
    }
    return clipped;
}

// The run's language, as the program sets it at start-up from the setting
// or the locale.
void UseLanguage(Language language) {
    SetProgramLanguage(language);
    QVERIFY(InstallTranslations(language));
}

const char* const kTabs[] = {"TabHome", "TabHealth", "TabCommunity", "TabSetting"};

} // namespace

class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        LogFile::GetInstance();
    }
    void cleanup() { UseLanguage(Language::Chinese); }

    void theWindowSpeaksTheRunsLanguage_data() {
        QTest::addColumn<int>("language");
        // A tab, the sync button, the status, a Setting page label, and the
        // names a screen reader says for the title bar's "×" and a home cell.
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Chinese") << int(Language::Chinese)
                                 << QStringList{"首页", "同步", "请连接充电座",
                                                "闹钟", "关闭", "步数"};
        QTest::newRow("English") << int(Language::English)
                                 << QStringList{"Home",   "Sync",  "Please connect the dock",
                                                "Alarms", "Close", "Steps"};
    }
    void theWindowSpeaksTheRunsLanguage() {
        QFETCH(int, language);
        QFETCH(QStringList, texts);
        UseLanguage(Language(language));
        SignedInWindow signedIn;
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        QCOMPARE(ButtonText(w, "TabHome"), texts[0]);
        QCOMPARE(ButtonText(w, "btn_sync"), texts[1]);
        QTRY_COMPARE(Text(w, "lbl_Main_Status"), texts[2]);
        QCOMPARE(Text(w, "alarmHeading"), texts[3]);
        QCOMPARE(w.Form().Find("closebtn")->accessibleName(), texts[4]);
        QCOMPARE(w.Form().Find("cell1")->accessibleName(), texts[5]);
    }

    // The choice is saved at once and counts from the next start; the
    // combo shows what setting.ini holds.
    // Qt's own texts (the file dialogs' buttons, the web pages' context
    // menu) follow the run's language as the window's do.
    void qtsOwnTextsSpeakTheRunsLanguage_data() {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("copy");
        QTest::newRow("Chinese") << Language::Chinese << "取消"
                                 << "复制";
        QTest::newRow("English") << Language::English << "Cancel"
                                 << "Copy";
    }
    void qtsOwnTextsSpeakTheRunsLanguage() {
        QFETCH(Language, language);
        QFETCH(QString, cancel);
        QFETCH(QString, copy);
        UseLanguage(language);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
        QCOMPARE(QCoreApplication::translate("RenderViewContextMenuQt", "Copy"), copy);
    }

    void theSettingPageSavesTheChosenLanguage() {
        SignedInWindow signedIn;
        signedIn.data.Settings("[Setting]\nServer=" + signedIn.cloud.Url() + "\nLanguage=en\n");
        QVERIFY(signedIn.Open());
        MainWindow& w = signedIn.window;
        Click(w, "TabSetting");
        auto* combo = w.Form().Find<QComboBox>("cb_language");
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), QString("English"));
        const std::string ini = signedIn.data.Folder() + "setting.ini";
        for (const auto& [item, value] :
             {std::pair{"中文", L"zh"}, std::pair{"跟随系统", L""}, std::pair{"English", L"en"}}) {
            QVERIFY(Pick(w, "cb_language", item));
            QCOMPARE(ReadIniValue(ini, L"Setting", L"Language", L"<none>"), std::wstring(value));
        }
        // The window itself stays in the language it started with.
        QCOMPARE(ButtonText(w, "btn_sync"), QString("同步"));
    }

    // Every dialog carries its title as its window's title, which task bars,
    // window switchers and screen readers name it by, in the run's language.
    void everyDialogIsNamedInTheRunsLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("titles"); // message, sign-in, web page
        QTest::newRow("Chinese") << int(Language::Chinese) << QStringList{"提示", "登录", "网页"};
        QTest::newRow("English") << int(Language::English)
                                 << QStringList{"Notice", "Sign in", "Web page"};
    }
    void everyDialogIsNamedInTheRunsLanguage() {
        QFETCH(int, language);
        QFETCH(QStringList, titles);
        UseLanguage(Language(language));
        SignedOutWindow signedOut;
        QVERIFY(signedOut.Open());
        MainWindow& w = signedOut.window;
        QString title = "<not shown>";
        OnNextModal([&title](QDialog* dialog) {
            title = dialog->windowTitle();
            dialog->done(0);
        });
        ShowMessageDialog(&w, "text", MSG_OK);
        QCOMPARE(title, titles[0]);

        title = "<not shown>";
        OnNextModal([&title](QDialog* dialog) {
            title = dialog->windowTitle();
            dialog->done(0);
        });
        LoginDialog login(&w, w.AppSettings().serverBaseUrl);
        login.RunModal();
        QCOMPARE(title, titles[1]);

        w.OpenWebPage(QString::fromStdString(signedOut.cloud.Url() + "/"));
        QCOMPARE(w.WebPages()->windowTitle(), titles[2]);
        w.WebPages()->close();
    }

    void noTextIsCutOff_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("Chinese") << int(Language::Chinese);
        QTest::newRow("English") << int(Language::English);
    }
    void noTextIsCutOff() {
        QFETCH(int, language);
        UseLanguage(Language(language));
        DockedWindow docked({"--version", "37"});
        QVERIFY(docked.Open());
        MainWindow& w = docked.w();
        QTRY_VERIFY(Text(w, "lbl_Main_Status") ==
                    QString::fromStdWString(FormatText(TextId::DockConnected, {L"korvi"})));
        // The service's name for the user replaces the session's own; the
        // title bar is measured with the name it keeps.
        QTRY_COMPARE(Text(w, "UserNameLabel"), QString::fromStdWString(TestLogin().userName));
        for (const char* tab : kTabs) {
            Click(w, tab);
            QCoreApplication::processEvents();
            const QStringList clipped = ClippedTexts(&w);
            QVERIFY2(clipped.isEmpty(), qPrintable(QString(tab) + ": " + clipped.join("; ")));
        }

        // The message dialog with each kind of buttons and the longest texts.
        const std::pair<TextId, int> messages[] = {
            {TextId::NotSignedIn, MSG_OK},
            {TextId::FirmwareConfirmOlder, MSG_OK_CANCEL},
            {TextId::InitWarning, MSG_CONTINUE},
            {TextId::InitStarted, MSG_LONG_OK},
            {TextId::DockPortDeniedHelp, MSG_LONG_OK_CANCEL},
        };
        for (const auto& [id, kind] : messages) {
            QStringList clipped{"<not shown>"};
            OnNextModal([&clipped](QDialog* dialog) {
                clipped = ClippedTexts(dialog);
                dialog->done(0);
            });
            ShowMessageDialog(&w, QString::fromStdWString(FormatText(id, {L"41", L"dialout"})),
                              kind);
            QVERIFY2(clipped.isEmpty(),
                     qPrintable(QString("message %1: ").arg(kind) + clipped.join("; ")));
        }

        // The firmware dialog once it knows the ring's and the service's versions.
        QStringList clipped{"<not shown>"};
        OnNextModal([&clipped](QDialog* opened) {
            if (auto* dialog = qobject_cast<FirmwareDialog*>(opened);
                dialog && RunUntil(
                              [dialog] {
                                  return dialog->StatusText() !=
                                         QString::fromStdWString(Text(TextId::FirmwareChecking));
                              },
                              30000))
                clipped = ClippedTexts(opened);
            opened->findChildren<QAbstractButton*>("closebtn").last()->click();
        });
        Click(w, "btn_firmware");
        QVERIFY2(clipped.isEmpty(), qPrintable("firmware: " + clipped.join("; ")));

        // The sign-in dialog around the service's page.
        clipped = QStringList{"<not shown>"};
        OnNextModal([&clipped](QDialog* dialog) {
            clipped = ClippedTexts(dialog);
            dialog->done(0);
        });
        LoginDialog login(&w, w.AppSettings().serverBaseUrl);
        login.RunModal();
        QVERIFY2(clipped.isEmpty(), qPrintable("login: " + clipped.join("; ")));
    }
};

int main(int argc, char** argv) {
    PrepareWebEngine(); // the main window's pages
    QApplication app(argc, argv);
    LanguageTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "language_test.moc"
