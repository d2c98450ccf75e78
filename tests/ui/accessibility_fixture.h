// What the accessibility and keyboard tests share: the controls a user acts
// on, their names as a screen reader says them, the Tab cycle, and dialogs
// visited and closed from the keyboard.
#pragma once

#include "mainwnd/firmware_dialog.h"
#include "mainwnd/main_window.h"
#include "shell/log_file.h"
#include "ui/message_dialog.h"
#include "web/login_dialog.h"
#include "web/web_engine.h"
#include "web/web_page_dialog.h"
#include "web/web_view.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace a11y_test {

using namespace korvi;
using namespace window_test;

// The controls a user acts on: the usual ones and the home page's cells,
// which open their pages. A spin box's or combo box's own line edit is part
// of that control.
inline bool Interactive(const QWidget* w) {
    if (w->property("uiClass").toString() == QLatin1String("Cell")) return true;
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return !qobject_cast<const QAbstractSpinBox*>(edit->parentWidget()) &&
               !qobject_cast<const QComboBox*>(edit->parentWidget());
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QSlider*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTabBar*>(w);
}

// What a screen reader calls the control. On Linux a combo box's own name is
// the item it shows; what it is for comes from its label (the label's buddy),
// through the Label relation.
inline QString AccessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a) return {};
    if (!qobject_cast<QComboBox*>(w)) return a->text(QAccessible::Name);
    const auto labels = a->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

// A name a screen reader can say: a word, not a symbol such as "×" or "...".
inline bool Sayable(const QString& name) {
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

inline QString Describe(QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
}

// The enabled, shown controls of a window.
inline QList<QWidget*> ControlsOf(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && Interactive(w)) controls << w;
    return controls;
}

// What keeps a control from a screen reader or the keyboard, one line each.
inline QStringList ProblemsOf(QWidget* window) {
    QStringList problems;
    for (QWidget* w : ControlsOf(window)) {
        const QString name = AccessibleName(w);
        if (!Sayable(name))
            problems << Describe(w) + QStringLiteral(": no accessible name (\"%1\")").arg(name);
        if (!(w->focusPolicy() & Qt::TabFocus))
            problems << Describe(w) + QStringLiteral(": not reached with Tab");
    }
    return problems;
}

// Presses Tab once: the widget that has the focus then. Within a web page
// the page moves its own focus first and gives it back to the window after
// its last link, through the page's process: that comes as an event later.
inline QWidget* NextFocus() {
    QWidget* from = QApplication::focusWidget();
    if (!from) return nullptr;
    QTest::keyClick(from, Qt::Key_Tab);
    RunUntil([from] { return QApplication::focusWidget() != from; }, 3000);
    return QApplication::focusWidget();
}

// The widgets Tab visits from the one with the focus until it is back there
// (or stays in one widget for 20 presses).
inline QList<QWidget*> TabCycle() {
    QList<QWidget*> seen;
    QWidget* start = QApplication::focusWidget();
    int stay = 0;
    for (QWidget* at = start; at && seen.size() < 400 && stay < 20;) {
        if (!seen.contains(at)) seen << at;
        QWidget* next = NextFocus();
        stay = next == at ? stay + 1 : 0;
        at = next;
        if (at == start) break;
    }
    return seen;
}

// The controls of the window that Tab never reaches from where the focus is.
inline QStringList UnreachedIn(QWidget* window) {
    const QList<QWidget*> cycle = TabCycle();
    QStringList unreached;
    for (QWidget* w : ControlsOf(window))
        if (!cycle.contains(w)) unreached << Describe(w);
    return unreached;
}

// Presses Tab until target has the focus; false when it never gets it.
inline bool TabTo(QWidget* target) {
    const QList<QWidget*> cycle = TabCycle(); // ends where it started
    if (!target || !cycle.contains(target)) return false;
    while (QApplication::focusWidget() != target)
        if (!NextFocus()) return false;
    return true;
}

inline bool InWebPage(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<const WebView*>(w)) return true;
    return false;
}

// Presses a key on whatever has the keyboard focus.
inline void Press(Qt::Key key) {
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, key);
}

// What a dialog showed and how it went.
struct DialogVisit {
    QStringList problems{"the dialog never opened"};
    QStringList unreached;
    QString failure;
    // Where the keys were when the dialog opened: a control's name, or
    // "page" for the dialog's web page.
    QString firstFocus;
    // Empty when the dialog named and reached everything and went.
    QString Faults() const {
        QStringList faults = problems;
        if (!failure.isEmpty()) faults << failure;
        if (!unreached.isEmpty()) faults << "Tab never reaches " + unreached.join(", ");
        if (QApplication::activeModalWidget()) faults << "a dialog is still open";
        return faults.join("\n");
    }
};

// Looks at a dialog that has just opened, then closes it from the keyboard:
// Escape where the focus is, or Tab to the button named how and Space.
inline void VisitAndClose(QDialog* dialog, const QString& how, DialogVisit& visit) {
    const QPointer<QDialog> open(dialog);
    if (!RunUntil([dialog] { return dialog->isActiveWindow(); }, 10000)) {
        visit.failure = "the dialog never became the active window";
        dialog->reject();
        return;
    }
    visit.problems = ProblemsOf(dialog);
    // Window switchers and screen readers name the dialog by its title.
    if (!Sayable(dialog->windowTitle()) ||
        !Sayable(QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name)))
        visit.problems << QStringLiteral("the dialog has no title");
    if (QWidget* first = QApplication::focusWidget())
        visit.firstFocus = InWebPage(first) ? QStringLiteral("page") : AccessibleName(first);
    // A web page keeps Tab among its links (it hands the focus back after
    // its last one, which the offscreen platform's page never does): the walk
    // starts at the dialog's first control, and the page comes after them.
    if (InWebPage(QApplication::focusWidget()))
        for (QWidget* w : dialog->findChildren<QWidget*>())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && !InWebPage(w)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
    visit.unreached = UnreachedIn(dialog);
    const QString focus =
        QApplication::focusWidget() ? Describe(QApplication::focusWidget()) : "nothing";
    if (how == "escape") {
        Press(Qt::Key_Escape);
    } else {
        QAbstractButton* button = nullptr;
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->isVisible() && AccessibleName(b) == how) button = b;
        if (!button || !TabTo(button))
            visit.failure = "Tab never reaches the button " + how;
        else
            Press(Qt::Key_Space);
    }
    // A key the web page had first comes back from the page's process.
    if (!RunUntil([open] { return !open || !open->isVisible(); }, 20000)) {
        if (visit.failure.isEmpty())
            visit.failure = how + " left the dialog open (the focus was on " + focus + ")";
        if (open) open->reject();
    }
}

// Makes w the active window, with the keyboard focus in it.
inline bool Active(QWidget& w) {
    w.activateWindow();
    return RunUntil(
        [&w] {
            return w.isActiveWindow() && QApplication::focusWidget() &&
                   w.isAncestorOf(QApplication::focusWidget());
        },
        10000);
}

// Whether the focus draws a frame: along each side of the control, within
// its outer 4 pixels, the colour changes plainly (a line the eye finds), not
// a sliver on one side. Empty when it does; else the sides without.
inline QString FrameSeen(const QImage& focused, const QImage& unfocused) {
    auto plain = [&](int x, int y) {
        const QColor a = focused.pixelColor(x, y), b = unfocused.pixelColor(x, y);
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) >
               150;
    };
    const int w = focused.width(), h = focused.height(), depth = 4;
    // How much of a side's length has a plain change within the strip.
    auto along = [&](bool horizontal, bool farSide) {
        const int length = horizontal ? w : h;
        int marked = 0;
        for (int i = 0; i < length; ++i) {
            bool any = false;
            for (int d = 0; d < depth && !any; ++d) {
                const int across = farSide ? (horizontal ? h : w) - 1 - d : d;
                any = horizontal ? plain(i, across) : plain(across, i);
            }
            marked += any;
        }
        return marked * 10 >= length * 7; // rounded corners leave some out
    };
    QStringList missing;
    if (!along(true, false)) missing << "top";
    if (!along(true, true)) missing << "bottom";
    if (!along(false, false)) missing << "left";
    if (!along(false, true)) missing << "right";
    return missing.isEmpty() ? QString() : "no frame at the " + missing.join(", ");
}

// Waits until the view's page has loaded a web address and holds the
// keyboard focus (given to it if the dialog had put it elsewhere). The
// page's process answers the question, later.
inline bool LoadedAndFocused(WebView* view) {
    for (;;) {
        auto state = std::make_shared<QString>();
        view->RunJavaScript(QStringLiteral("document.readyState"),
                            [state](const QVariant& v) { *state = v.toString(); });
        if (!RunUntil([state] { return !state->isEmpty(); }, 20000)) return false;
        if (*state == QLatin1String("complete") && view->PageUrl().scheme().startsWith("http"))
            break;
        QSignalSpy loads(view, &WebView::loadFinished);
        if (!loads.wait(20000)) return false;
    }
    if (!InWebPage(QApplication::focusWidget())) view->setFocus(Qt::OtherFocusReason);
    return RunUntil([] { return InWebPage(QApplication::focusWidget()); }, 10000);
}

// Presses Escape on the widget in the web page that has the keyboard focus;
// what is wrong when the dialog stays open.
inline QString EscapeFromThePage(QDialog* dialog, WebView* view) {
    const QPointer<QDialog> open(dialog);
    if (!RunUntil([dialog] { return dialog->isActiveWindow(); }, 10000))
        return "the dialog never became the active window";
    if (!LoadedAndFocused(view)) return "the page never loaded with the focus in it";
    QWidget* focus = QApplication::focusWidget();
    const QString where = Describe(focus);
    QTest::keyClick(focus, Qt::Key_Escape);
    // A key the page passes on comes back from the page's process.
    if (RunUntil([open] { return !open || !open->isVisible(); }, 20000)) return {};
    if (open) open->reject();
    return "Escape on " + where + " left the dialog open";
}

} // namespace a11y_test
