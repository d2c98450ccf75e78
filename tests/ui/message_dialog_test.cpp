// The message dialog, the dialog frame and the window inbox, on real Qt
// windows (offscreen platform).
#include "dock/port_access.h"
#include "ui/dialog_frame.h"
#include "ui/image_cache.h"
#include "ui/message_dialog.h"
#include "ui/ui_inbox.h"
#include "ui/window_shadow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

using namespace korvi;

namespace {

// Runs once the dialog is up: its buttons by role.
struct Shown {
    // The pointers are plain observers into the dialog's widget tree, filled anew for each
    // callback and meant for use only inside it.
    QDialog* dialog = nullptr;
    // Two buttons in the tree share the object name "closebtn", so this one and the confirm button
    // are told apart by their order: first and last.
    QAbstractButton* titleClose = nullptr;
    QAbstractButton* confirm = nullptr;
    QAbstractButton* cancel = nullptr;
    QLabel* text = nullptr;
};

// Shows a message and acts on it once it is on screen.
int ShowAndAct(QWidget* owner, const QString& text, int kind, std::function<void(Shown&)> act) {
    // The zero timer is queued before the blocking call below and fires from the dialog's own
    // event loop, when the dialog is already up. The callback is copied into the timer. What it
    // captures by reference stays alive because this function does not return while the dialog
    // runs.
    QTimer::singleShot(0, [act] {
        Shown s;
        s.dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // With no modal dialog the callback is skipped silently, so a test that must know it ran
        // has to record that itself, as resultsByKindAndButton does with its checked flag.
        if (!s.dialog) return;
        auto buttons = s.dialog->findChildren<QAbstractButton*>("closebtn");
        s.titleClose = buttons.first();
        s.confirm = buttons.last();
        s.cancel = s.dialog->findChild<QAbstractButton*>("cancelbtn");
        s.text = s.dialog->findChild<QLabel*>("text");
        act(s);
    });
    // This blocks until the dialog is closed, so the callback has to end by closing it, usually
    // with a click. The result is the dialog's own code.
    return ShowMessageDialog(owner, text, kind);
}

} // namespace

// Qt Test runs each private slot as a test, except the one ending in _data, which supplies the
// rows for the slot of the same name.
class MessageDialogTest : public QObject {
    Q_OBJECT
private slots:
    void resultsByKindAndButton_data() {
        QTest::addColumn<int>("kind");
        // The rows also use "space", "tab-enter" and "tab-space". "alt-f4" presses nothing and
        // relies on the close at the end of the callback.
        QTest::addColumn<QString>("press"); // confirm, title, cancel, alt-f4, escape, enter
        // 1 stands for confirmed, 2 for cancelled and 0 for a dialog closed without either answer.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("confirmText");
        QTest::addColumn<bool>("confirmEnabled");
        QTest::addColumn<bool>("cancelShown");
        QTest::newRow("ok") << int(MSG_OK) << "confirm" << 1 << "确定" << true << false;
        // A kind without a cancel button has nothing to refuse, so "×" counts as the confirm
        // button and gives 1. In the kinds that offer "取消" the same click gives 2.
        QTest::newRow("ok, title close") << int(MSG_OK) << "title" << 1 << "确定" << true << false;
        QTest::newRow("ok, closed otherwise")
            << int(MSG_OK) << "alt-f4" << 0 << "确定" << true << false;
        QTest::newRow("ok-cancel, cancel")
            << int(MSG_OK_CANCEL) << "cancel" << 2 << "确定" << true << true;
        QTest::newRow("continue") << int(MSG_CONTINUE) << "confirm" << 1 << "继续" << true << true;
        QTest::newRow("continue, cancel")
            << int(MSG_CONTINUE) << "cancel" << 2 << "继续" << true << true;
        // The click lands on a disabled button and does nothing. The dialog is then still visible,
        // the callback closes it, and the result is 0 rather than 1.
        QTest::newRow("continue disabled")
            << int(MSG_CONTINUE_DISABLED) << "confirm" << 0 << "继续" << false << true;
        QTest::newRow("long ok") << int(MSG_LONG_OK) << "confirm" << 1 << "确定" << true << false;
        QTest::newRow("long ok-cancel")
            << int(MSG_LONG_OK_CANCEL) << "cancel" << 2 << "确定" << true << true;
        // Where the dialog asks a question, "×" and Escape cancel: "×" on the
        // ring initialisation warning must never start it.
        QTest::newRow("ok-cancel, title close")
            << int(MSG_OK_CANCEL) << "title" << 2 << "确定" << true << true;
        QTest::newRow("continue, title close")
            << int(MSG_CONTINUE) << "title" << 2 << "继续" << true << true;
        QTest::newRow("continue disabled, title close")
            << int(MSG_CONTINUE_DISABLED) << "title" << 2 << "继续" << false << true;
        QTest::newRow("long ok-cancel, title close")
            << int(MSG_LONG_OK_CANCEL) << "title" << 2 << "确定" << true << true;
        QTest::newRow("long ok, title close")
            << int(MSG_LONG_OK) << "title" << 1 << "确定" << true << false;
        QTest::newRow("continue, escape")
            << int(MSG_CONTINUE) << "escape" << 2 << "继续" << true << true;
        QTest::newRow("ok-cancel, escape")
            << int(MSG_OK_CANCEL) << "escape" << 2 << "确定" << true << true;
        // Without a cancel button Escape gives 0, unlike "×" on the same kind, which gives 1.
        QTest::newRow("ok, escape") << int(MSG_OK) << "escape" << 0 << "确定" << true << false;
        QTest::newRow("long ok, escape")
            << int(MSG_LONG_OK) << "escape" << 0 << "确定" << true << false;
        // Enter presses the confirm button, or "取消" while it is disabled.
        QTest::newRow("ok, enter") << int(MSG_OK) << "enter" << 1 << "确定" << true << false;
        QTest::newRow("ok-cancel, enter")
            << int(MSG_OK_CANCEL) << "enter" << 1 << "确定" << true << true;
        // The ring initialisation warning opens on "取消": a stray Enter or
        // Space cancels; "继续" is one Tab away.
        QTest::newRow("continue, enter")
            << int(MSG_CONTINUE) << "enter" << 2 << "继续" << true << true;
        QTest::newRow("continue, space")
            << int(MSG_CONTINUE) << "space" << 2 << "继续" << true << true;
        QTest::newRow("continue, tab, enter")
            << int(MSG_CONTINUE) << "tab-enter" << 1 << "继续" << true << true;
        QTest::newRow("continue, tab, space")
            << int(MSG_CONTINUE) << "tab-space" << 1 << "继续" << true << true;
        QTest::newRow("continue disabled, enter")
            << int(MSG_CONTINUE_DISABLED) << "enter" << 2 << "继续" << false << true;
        QTest::newRow("continue disabled, space")
            << int(MSG_CONTINUE_DISABLED) << "space" << 2 << "继续" << false << true;
    }
    void resultsByKindAndButton() {
        QFETCH(int, kind);
        QFETCH(QString, press);
        QFETCH(int, result);
        QFETCH(QString, confirmText);
        QFETCH(bool, confirmEnabled);
        QFETCH(bool, cancelShown);
        QWidget owner;
        owner.resize(800, 694);
        owner.show();
        // Set first thing in the callback and tested after the dialog has gone. Without it, a
        // dialog that never appeared would skip the checks unnoticed.
        bool checked = false;
        QString tabbedTo; // the button Tab led to
        int got = ShowAndAct(&owner, "文本", kind, [&](Shown& s) {
            checked = true;
            QCOMPARE(s.confirm->text(), confirmText);
            QCOMPARE(s.confirm->isEnabled(), confirmEnabled);
            QCOMPARE(s.cancel->isVisible(), cancelShown);
            QCOMPARE(s.dialog->findChild<QLabel*>("caption")->text(), QString("提示"));
            // Read this as a condition: if the owner is still the active window, the dialog must
            // be modal.
            QVERIFY(!owner.isActiveWindow() || s.dialog->isModal());
            if (press == "confirm") QTest::mouseClick(s.confirm, Qt::LeftButton);
            if (press == "title") QTest::mouseClick(s.titleClose, Qt::LeftButton);
            if (press == "cancel") QTest::mouseClick(s.cancel, Qt::LeftButton);
            // The key goes to the dialog itself and not to a focused button, so it is the dialog's
            // own handling of Escape that is tested.
            if (press == "escape") QTest::keyClick(s.dialog, Qt::Key_Escape);
            if (press.startsWith("tab-")) {
                // Keys reach the active window; there the focus moves the default.
                s.dialog->activateWindow();
                // If the window does not become active, focus stays null and no Tab is sent. The
                // comparison of tabbedTo after the dialog has closed is there to show that the
                // focus really reached the confirm button.
                QWidget* focus =
                    QTest::qWaitForWindowActive(s.dialog) ? s.dialog->focusWidget() : nullptr;
                if (focus) QTest::keyClick(focus, Qt::Key_Tab);
                if (auto* button = qobject_cast<QAbstractButton*>(s.dialog->focusWidget()))
                    tabbedTo = button->text();
            }
            // Dropping the four characters of "tab-" leaves the key to press, so "tab-enter"
            // becomes "enter" and shares the code below with the plain rows.
            const QString key = press.startsWith("tab-") ? press.mid(4) : press;
            // Return is sent to the dialog, which passes it on to its default button. Space works
            // on the focused button only, so it is sent to the focus widget below.
            if (key == "enter") QTest::keyClick(s.dialog, Qt::Key_Return);
            if (key == "space") {
                QVERIFY(s.dialog->focusWidget());
                QTest::keyClick(s.dialog->focusWidget(), Qt::Key_Space);
            }
            // "×" must not hold the focus after any of the presses, or a stray Space would trigger
            // it. The widgets can still be read after a closing click because ShowMessageDialog
            // cannot return before this callback does.
            QVERIFY(!s.titleClose->hasFocus());
            // Any row whose press left the dialog open ends here; otherwise ShowMessageDialog
            // would keep waiting.
            if (press == "alt-f4" || s.dialog->isVisible())
                s.dialog->close(); // what a window manager's close does
        });
        QVERIFY(checked);
        if (press.startsWith("tab-")) QCOMPARE(tabbedTo, confirmText);
        QCOMPARE(got, result);
    }

    void unknownKindShowsNothing() {
        bool shown = false;
        QTimer::singleShot(0, [&] { shown = QApplication::activeModalWidget() != nullptr; });
        // 2 is not a known kind, so the call must return 0 at once without opening anything.
        QCOMPARE(ShowMessageDialog(nullptr, "x", 2), 0);
        // No dialog means no event loop has run, so the timer may still be pending. It has to fire
        // here, while the local it writes to exists and before the flag is checked.
        QCoreApplication::processEvents();
        QVERIFY(!shown);
    }

    void oneLineDialogWidensForLongTextAndStaysCentred() {
        ShowAndAct(nullptr, "短", MSG_OK, [](Shown& s) {
            QCOMPARE(s.dialog->width(), 355); // a short text keeps the layout's width
            QTest::mouseClick(s.confirm, Qt::LeftButton);
        });
        const QString longText(60, QChar(0x540C)); // 60 CJK characters: far wider than 355
        QWidget owner;
        owner.setGeometry(100, 100, 800, 694);
        owner.show();
        ShowAndAct(&owner, longText, MSG_OK, [&](Shown& s) {
            // The text's one-line width plus 15, in the text control's font.
            const int wide = QFontMetrics(s.text->font()).horizontalAdvance(longText) + 15;
            // Guards the next comparison: with a text narrower than the layout, the width would
            // stay 355 and the widening would not be tested.
            QVERIFY(wide > 355);
            QCOMPARE(s.dialog->width(), wide);
            QCOMPARE(s.dialog->height(), 166);
            // Centres are whole pixels, so two widths of different parity can be one pixel apart
            // and still count as centred.
            QVERIFY(qAbs(s.dialog->frameGeometry().center().x() -
                         owner.frameGeometry().center().x()) <= 1);
            QTest::mouseClick(s.confirm, Qt::LeftButton);
        });
    }

    void longTextsWrapLeftAligned() {
        ShowAndAct(nullptr, "第一行\r\n第二行", MSG_LONG_OK, [](Shown& s) {
            // The label holds plain line feeds: each "\r\n" of the message arrives as a single
            // "\n".
            QCOMPARE(s.text->text(), QString("第一行\n第二行"));
            QVERIFY(s.text->wordWrap());
            QVERIFY(s.text->alignment() & Qt::AlignLeft);
            // Two short lines leave the long layout at its own size; only longer texts make it
            // widen.
            QCOMPARE(s.dialog->size(), QSize(355, 256));
            QTest::mouseClick(s.confirm, Qt::LeftButton);
        });
    }

    // A long explanation (the dock's permission advice) reads as a
    // paragraph: the dialog widens before it grows, and keeps no empty room.
    void aLongExplanationWidensBeforeItGrows() {
        const QString advice = QString::fromStdWString(
            PortAccessHelpText(PortAccess::Denied, "/dev/serial/by-id/usb-Silicon_Labs_CP2102"));
        QSize size;
        int needed = 0, room = 0, line = 0;
        // Measured while shown, checked once it has gone.
        ShowAndAct(nullptr, advice, MSG_LONG_OK, [&](Shown& s) {
            // The callback only records. QVERIFY and QCOMPARE return from the enclosing function
            // when they fail, so checking here could skip the click that closes the dialog.
            size = s.dialog->size();
            // The height the wrapped text needs at the label's present width, to be compared with
            // the height the label really has.
            needed = s.text->heightForWidth(s.text->width());
            room = s.text->height();
            line = s.text->fontMetrics().lineSpacing();
            QTest::mouseClick(s.confirm, Qt::LeftButton);
        });
        // The lower bound is strict because 355 is the layout's own width: the dialog must have
        // widened, but to no more than 640.
        QVERIFY2(size.width() > 355 && size.width() <= 640,
                 qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        QVERIFY(size.height() < size.width());
        QVERIFY(needed <= room); // nothing cut
        // No more than a couple of lines of room left below the text.
        QVERIFY2(room - needed <= 2 * line,
                 qPrintable(QStringLiteral("%1 of %2").arg(needed).arg(room)));
    }

    void dragsOnlyByTheTitleAreaOutsideButtonsAndText() {
        ShowAndAct(nullptr, "文本", MSG_OK, [](Shown& s) {
            // The cast is unchecked and relies on ShowMessageDialog building its window as a
            // UiDialog.
            auto* frame = static_cast<UiDialog*>(s.dialog);
            QLabel* caption = frame->findChild<QLabel*>("caption");
            // IsCaptionPoint takes points in the dialog's coordinates, so each widget's centre is
            // mapped from its own system first.
            auto centreOf = [&](QWidget* w) { return w->mapTo(frame, w->rect().center()); };
            QVERIFY(frame->IsCaptionPoint(centreOf(caption)));
            QVERIFY(!frame->IsCaptionPoint(centreOf(s.titleClose)));
            QVERIFY(!frame->IsCaptionPoint(centreOf(s.confirm)));
            QVERIFY(!frame->IsCaptionPoint(centreOf(s.text)));
            // Together with the next check this places the lower edge of the drag area between y =
            // 100 and y = 140, at an x that no widget tested above covers.
            QVERIFY(frame->IsCaptionPoint(QPoint(5, 100)));  // the empty body, inside
            QVERIFY(!frame->IsCaptionPoint(QPoint(5, 140))); // below the caption area
            QVERIFY(!frame->mask().isEmpty());               // rounded region
            QTest::mouseClick(s.confirm, Qt::LeftButton);
        });
    }

    void dialogsCopyTheMainWindowsSkin() {
        QWidget main;
        // The dialogs find the skin through their owner: a child named "background" carries it as
        // dynamic properties. Renaming the child or a property would leave them without it.
        auto* background = new QWidget(&main);
        background->setObjectName("background");
        background->setProperty("skinColour", QColor::fromRgba(0xFF204080));
        background->setProperty("listTransparency", 55);
        UiDialog dialog(&main);
        QVERIFY(dialog.LoadLayout(":/layouts/HtmlDialog.ui"));
        // The frame is applied after the layout is loaded, since it styles widgets that the layout
        // creates.
        dialog.ApplyFrame(true);
        const QString title = dialog.Form().Find("background")->styleSheet();
        QVERIFY2(title.contains("#ff204080"), qPrintable(title));
        QVERIFY(title.contains("color: white")); // a dark skin keeps light text
        // A list transparency of 55 shows up as an alpha of 200, that is 255 - 55.
        QVERIFY(dialog.Form().Find("VL_ListBK")->styleSheet().contains("rgba(255, 255, 255, 200)"));

        // The owner's skin changes to a light one with an image. A second dialog, framed after the
        // change, must pick up the new values and switch to dark text.
        background->setProperty("skinColour", QColor::fromRgba(0xFFE9E9E9));
        background->setProperty("skinImage", "/skins/top.png");
        UiDialog message(&main);
        QVERIFY(message.LoadLayout(":/layouts/MessageBoxDialog.ui")); // has no VL_ListBK
        message.ApplyFrame(true);
        const QString light = message.Form().Find("background")->styleSheet();
        QVERIFY(light.contains("color: #333333"));
        QVERIFY(light.contains("url(\"/skins/top.png\")"));
        QVERIFY(!CompositorAvailable()); // offscreen: no shadow is made
        QVERIFY(message.Shadow() == nullptr);
    }

    void theShadowFollowsItsDialog() {
        UiDialog dialog(nullptr);
        QVERIFY(dialog.LoadLayout(":/layouts/MessageBoxDialog.ui"));
        auto* shadow = new WindowShadow(&dialog);
        shadow->SetSize(4);
        shadow->SetPosition(1, 1);
        // With size 4 the opacity starts at 150, has halved by 3 and is gone at 5, one step past
        // the size.
        QCOMPARE(shadow->OpacityAt(0), 150);
        QCOMPARE(shadow->OpacityAt(3), 75);
        QCOMPARE(shadow->OpacityAt(5), 0);
        dialog.move(100, 80);
        dialog.show();
        QVERIFY(shadow->isVisible());
        // The shadow reaches 5 pixels beyond the frame on each side, one more than its size, and
        // is then shifted by the position (1, 1). A frame at (100, 80) gives a shadow starting at
        // (96, 76).
        const QRect expected = dialog.frameGeometry().adjusted(-5, -5, 5, 5).translated(1, 1);
        QCOMPARE(shadow->geometry(), expected);
        // No events are processed between the move and the comparison, so the shadow has to follow
        // within the move itself.
        dialog.move(300, 200);
        QCOMPARE(shadow->geometry(),
                 dialog.frameGeometry().adjusted(-5, -5, 5, 5).translated(1, 1));
        // Darkest at the dialog's edge, fading outward; clear inside.
        const QImage picture = shadow->grab().toImage();
        const int middle = picture.height() / 2;
        // The middle row avoids the corners. After the shift, column 4 of the picture lines up
        // with the frame's left edge, and column 1 lies three pixels further out, where the shadow
        // must be fainter.
        QVERIFY(qAlpha(picture.pixel(4, middle)) > qAlpha(picture.pixel(1, middle)));
        QCOMPARE(qAlpha(picture.pixel(picture.width() / 2, middle)), 0);
        // The shadow is a window of its own, so it has to be hidden and shown along with the
        // dialog; otherwise it would stay on screen alone.
        dialog.showMinimized();
        QVERIFY(!shadow->isVisible());
        dialog.showNormal();
        QVERIFY(shadow->isVisible());
        dialog.hide();
        QVERIFY(!shadow->isVisible());
    }

    void windowInitIsNotifiedOnceTheLayoutIsBuilt() {
        // The override records the notification types in order. LoadLayout is called on the
        // finished object, so its virtual calls reach this version.
        struct Recorder : UiDialog {
            Recorder() : UiDialog(nullptr) {}
            QStringList seen;
            void Notify(const Notification& n) override { seen << n.type; }
        } dialog;
        QVERIFY(dialog.LoadLayout(":/layouts/MessageBoxDialog.ui"));
        // Comparing the whole list checks that the notification came exactly once, with no others,
        // and before LoadLayout returned.
        QCOMPARE(dialog.seen, QStringList{"windowinit"});
    }

    void imagesAreCachedUntilDropped() {
        QTemporaryDir dir;
        const QString file = dir.filePath("head.png");
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(file);
        QCOMPARE(CachedImage(file).toImage().pixelColor(0, 0), QColor(Qt::red));
        QImage blue(4, 4, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        // The same path now holds a different picture. Still getting red shows that the cache goes
        // by path and does not notice a changed file; whoever rewrites an image has to drop it
        // first.
        blue.save(file);
        QCOMPARE(CachedImage(file).toImage().pixelColor(0, 0), QColor(Qt::red)); // cached
        DropCachedImage(file);
        QCOMPARE(CachedImage(file).toImage().pixelColor(0, 0), QColor(Qt::blue));
    }

    void workFromOtherThreadsRunsInOrderOnlyWhileTheOwnerLives() {
        std::vector<int> ran;
        // Held by a pointer so that the test can destroy the owner at a chosen moment while the
        // inbox lives on.
        auto owner = std::make_unique<QObject>();
        UiInbox inbox(owner.get());
        QThread* worker = QThread::create([&] {
            for (int n = 1; n <= 3; ++n)
                inbox.Post([&ran, n] { ran.push_back(n); });
        });
        worker->start();
        // Waiting blocks this thread without running its event loop, so work queued for it stays
        // pending until the loop runs below. The thread must also have finished before it is
        // deleted.
        worker->wait();
        delete worker;
        // Keeps processing events until all three have run or the time limit passes.
        QTRY_COMPARE(ran.size(), size_t{3});
        QCOMPARE(ran, (std::vector<int>{1, 2, 3}));

        // Posted, then the owner goes before it runs: it never runs.
        bool late = false;
        // Accepted while the owner lives. Nothing processes events before the reset below, so the
        // work is still waiting when the owner goes.
        QVERIFY(inbox.Post([&late] { late = true; }));
        owner.reset();
        QVERIFY(!inbox.IsOpen());
        // Once the owner is gone, Post refuses new work and says so by returning false, so callers
        // can tell that it will not run.
        QVERIFY(!inbox.Post([&late] { late = true; }));
        // Gives any work left in the queue its chance to run; without this the last check would
        // prove nothing.
        QCoreApplication::processEvents();
        QVERIFY(!late);
    }
};

// Creates the application object the widgets need and runs the slots. The .moc include below
// belongs to it, because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(MessageDialogTest)
#include "message_dialog_test.moc"
