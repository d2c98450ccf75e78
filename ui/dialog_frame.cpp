/*
 * Gives dialogs a frameless window whose look, drag area and rounded corners come from the layout
 * held in form_. LoadLayout must come first, since ApplyFrame and SetCaption look for controls the
 * layout has built. Clicks then travel from the form to Notify, which ends the dialog with a
 * result that RunModal returns. Mouse presses and resizes read the layout's attributes afresh, so
 * the drag area and the mask follow the window's current size.
 */
#include "ui/dialog_frame.h"

#include "ui/window_shadow.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

namespace korvi {

namespace {

// "l,t,r,b" or "w,h" as numbers.
QList<int> Numbers(const QString& text) {
    // Empty parts are skipped and a part that is no number counts as 0, so a missing attribute
    // gives an empty list. Callers check the size before they index.
    QList<int> numbers;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts))
        numbers.append(part.trimmed().toInt());
    return numbers;
}

} // namespace

UiDialog::UiDialog(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    // Escape closes the dialog wherever its focus is. The dialog hears it
    // only as a key press its focused control passed on, and a web page
    // keeps every key press; a shortcut of the window is asked first. It
    // goes to the dialog's own key handling, where each dialog says what
    // Escape does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        // The call is virtual and made when the key comes, so a derived dialog's override gets it.
        // QDialog's own handling rejects, which gives result 0.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        keyPressEvent(&press);
    });
}

bool UiDialog::LoadLayout(const QString& resource, UiLoader::Builder builder) {
    // The form calls back through this, so a derived dialog's Notify is the one that hears the
    // controls.
    return form_.Load(
        resource, this, [this](const Notification& n) { Notify(n); }, std::move(builder));
}

// An override has to pass these clicks on to keep the two buttons closing the dialog.
void UiDialog::Notify(const Notification& n) {
    // Both the title bar's close button and the confirm button are "closebtn".
    if (n.type == QLatin1String("click") && n.sender == QLatin1String("closebtn"))
        done(kClosedByCloseButton);
    else if (n.type == QLatin1String("click") && n.sender == QLatin1String("cancelbtn"))
        done(kClosedByCancelButton);
}

// Without a main window or its "background" control the title bar is transparent with white text,
// and the list gets the default transparency of 130.
void DialogSkin(UiForm& dialog, const QWidget* mainWindow, bool withListBackground) {
    const QWidget* source = mainWindow ? mainWindow->findChild<QWidget*>("background") : nullptr;
    if (QWidget* title = dialog.Find("background")) {
        const QColor colour =
            source ? source->property("skinColour").value<QColor>() : QColor(0, 0, 0, 0);
        const QString image = source ? source->property("skinImage").toString() : QString();
        // Light skins get dark title text.
        const QString text = colour.alpha() > 0 && colour.lightness() > 150 ? "#333333" : "white";
        // The selectors name the control, so only the bar and the labels and buttons in it change.
        // HexArgb keeps the colour's alpha, which a plain name would lose.
        QString style = QStringLiteral("#background { background-color: %1; }"
                                       "#background QLabel, #background QPushButton { color: %2; }")
                            .arg(colour.name(QColor::HexArgb), text);
        if (!image.isEmpty())
            style +=
                QStringLiteral("#background { background-image: url(\"%1\"); "
                               "background-position: top left; background-repeat: no-repeat; }")
                    .arg(image);
        title->setStyleSheet(style);
    }
    if (withListBackground) {
        if (QWidget* list = dialog.Find("VL_ListBK")) {
            // Transparency is turned into opacity: 130 gives an alpha of 125, 0 gives a solid 255,
            // and anything above 255 is held at 0.
            const int transparency = source ? source->property("listTransparency").toInt() : 130;
            list->setStyleSheet(
                QStringLiteral("#VL_ListBK { background: rgba(255, 255, 255, %1); }")
                    .arg(std::clamp(255 - transparency, 0, 255)));
        }
    }
}

void UiDialog::SetCaption(const QString& text) {
    if (auto* caption = form_.Find<QLabel>("caption")) caption->setText(text);
    setWindowTitle(text);
}

void UiDialog::ApplyFrame(bool withListBackground) {
    // The owner may be a control deep in a window; window() climbs to the top one, where the skin
    // is looked for.
    DialogSkin(form_, parentWidget() ? parentWidget()->window() : nullptr, withListBackground);
    if (auto* caption = form_.Find<QLabel>("caption"); caption && !caption->text().isEmpty())
        setWindowTitle(caption->text());
    // Create may give nothing, and then Shadow() returns null.
    shadow_ = WindowShadow::Create(this);
    if (shadow_) {
        shadow_->SetSize(4);
        shadow_->SetPosition(1, 1);
    }
}

void UiDialog::CenterOnOwner() {
    QWidget* owner = parentWidget();
    QRect area = owner ? owner->frameGeometry()
                       : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768));
    // Centre is laid on centre, so the dialog needs its final size by now. An owner of 1000 by 800
    // at 0,0 has its centre at 499,399; a dialog of 400 by 300 has its own at 199,149 and moves to
    // 300,250.
    move(area.center() - rect().center());
}

int UiDialog::RunModal() {
    CenterOnOwner();
    setWindowModality(Qt::ApplicationModal);
    return exec();
}

namespace {
QRect CaptionRectOf(const QWidget* window, const UiForm& form) {
    QList<int> c = Numbers(form.LayoutAttribute("caption"));
    if (c.size() != 4) return {};
    // The right value is an inset from the right edge, but the bottom one is measured from the
    // top. "0,0,60,32" in a window 400 wide covers x 0 to 339 and y 0 to 31; the ones are taken
    // off because QRect's corners are inclusive. Without four numbers the rectangle is empty and
    // nothing drags.
    return QRect(QPoint(c[0], c[1]), QPoint(window->width() - c[2] - 1, c[3] - 1));
}
} // namespace

bool IsCaptionPoint(const QWidget* window, const UiForm& form, const QPoint& point) {
    if (!CaptionRectOf(window, form).contains(point)) return false;
    QWidget* control = window->childAt(point);
    if (!control) return false;
    // The parents are checked too, so a press on a picture inside a button counts as the button's.
    for (QWidget* w = control; w && w != window; w = w->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(w) || w->property("uiClass").toString() == "Text")
            return false;
    }
    return true;
}

void UiDialog::PutLastInTabOrder(QWidget* last) {
    if (!last || !form_.Root()) return;
    QWidget* previous = nullptr;
    for (QWidget* control : form_.Root()->findChildren<QWidget*>()) {
        // Anything inside last is left out as well, or it would be chained ahead of the place last
        // is given.
        if (control == last || last->isAncestorOf(control) ||
            !(control->focusPolicy() & Qt::TabFocus))
            continue;
        // Controls are linked in pairs: A, B and C give A to B, B to C, and finally C to last.
        if (previous) setTabOrder(previous, control);
        previous = control;
    }
    if (previous) setTabOrder(previous, last);
}

bool UiDialog::IsCaptionPoint(const QPoint& point) const {
    return korvi::IsCaptionPoint(this, form_, point);
}

void UiDialog::mousePressEvent(QMouseEvent* event) {
    // windowHandle() is null until the native window exists; the press then goes to QDialog.
    if (event->button() == Qt::LeftButton && IsCaptionPoint(event->position().toPoint()) &&
        windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QDialog::mousePressEvent(event);
}

void UiDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    QList<int> corner = Numbers(form_.LayoutAttribute("roundcorner"));
    // A minimised window keeps the mask it had. The two numbers are the horizontal and vertical
    // radius.
    if (corner.size() == 2 && !isMinimized()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), corner[0], corner[1]);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

} // namespace korvi
