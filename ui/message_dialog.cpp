#include "ui/message_dialog.h"

#include "platform/unicode.h"
#include "shell/user_texts.h"
#include "ui/dialog_frame.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace korvi {

namespace {

bool KnownKind(int kind) {
    return kind == MSG_OK || kind == MSG_OK_CANCEL ||
           (kind >= MSG_CONTINUE && kind <= MSG_LONG_OK_CANCEL_CAUTIOUS);
}

// Kinds that offer "取消": closing them without a choice is a cancel.
bool HasCancel(int kind) {
    return kind == MSG_OK_CANCEL || kind == MSG_CONTINUE || kind == MSG_CONTINUE_DISABLED ||
           kind == MSG_LONG_OK_CANCEL || kind == MSG_LONG_OK_CANCEL_CAUTIOUS;
}

QString Wide(TextId id) {
    return QString::fromStdWString(Text(id));
}

// The measured width of the text as one line, in the text control's font,
// plus the space the layout keeps around it.
int WidthFor(UiDialog& dialog, const QString& text) {
    const int clientWidth = dialog.width();
    QWidget* textLayout = dialog.Form().Find("TextLayout");
    int padding = 0, inset = 0;
    if (textLayout && textLayout->layout()) {
        padding = textLayout->layout()->spacing() > 0 ? textLayout->layout()->spacing() : 0;
        inset = textLayout->layout()->contentsMargins().left();
    }
    const int available = clientWidth - padding - inset - 15;
    QLabel* label = dialog.Form().Find<QLabel>("text");
    const QFontMetrics metrics(label ? label->font() : dialog.font());
    return std::max(clientWidth, clientWidth + metrics.horizontalAdvance(text) - available);
}

// A wrapped text taller than the text's room (a long explanation, or one
// that runs longer in English) makes the dialog taller rather than being cut.
// A long explanation first makes the dialog wider, up to kWidestLongMessage,
// so that it reads as a paragraph rather than a narrow column.
constexpr int kWidestLongMessage = 640;

void GrowToFit(UiDialog& dialog, QLabel* label) {
    const auto settle = [&dialog, label] {
        label->ensurePolished();
        if (QLayout* layout = dialog.layout()) layout->activate();
        if (QLayout* layout = dialog.Form().Root()->layout()) layout->activate();
    };
    settle();
    const int room = label->maximumHeight();
    for (int width = dialog.width();
         label->heightForWidth(label->width()) > room && width < kWidestLongMessage;) {
        width = std::min(kWidestLongMessage, width + 40);
        dialog.resize(width, dialog.height());
        settle();
    }
    const int needed = label->heightForWidth(label->width());
    if (needed <= room) return;
    const int grow = needed - room;
    label->setFixedHeight(needed);
    dialog.resize(dialog.width(), dialog.height() + grow);
}

// The title bar's "×" and the confirm button share the name "closebtn"; they
// are told apart by the control itself. "×" and Escape on a dialog that asks
// a question are a cancel, never a confirmation.
class MessageDialog : public UiDialog {
public:
    MessageDialog(QWidget* owner, int kind) : UiDialog(owner), kind_(kind) {}
    void FindButtons() {
        const QList<QAbstractButton*> named =
            Form().Root()->findChildren<QAbstractButton*>("closebtn");
        titleClose_ = named.size() > 1 ? named.first() : nullptr;
        confirm_ = named.isEmpty() ? nullptr : named.last();
        cancel_ = Form().Find<QAbstractButton>("cancelbtn");
        // "×" is never the default: Enter reaches it only when the keyboard
        // focus was moved onto it (Tab), and then it does what a click does,
        // so a focused "关闭" never confirms a question. A click leaves the
        // focus where it was.
        if (auto* title = qobject_cast<QPushButton*>(titleClose_)) {
            title->setDefault(false);
            title->setFocusPolicy(Qt::TabFocus);
        }
    }
    // Enter goes to the confirm button while it can be pressed, else to
    // "取消". A warning whose confirmation cannot be undone (the ring's
    // initialisation) or a question whose is hard to undo (a downgrade)
    // starts on "取消", so a stray Enter or Space leaves the ring alone; Tab
    // then goes on to the confirm button.
    void ChooseDefault() {
        auto* confirm = qobject_cast<QPushButton*>(confirm_);
        auto* cancel = qobject_cast<QPushButton*>(cancel_);
        const bool cautious = (kind_ == MSG_CONTINUE || kind_ == MSG_LONG_OK_CANCEL_CAUTIOUS) &&
                              cancel && cancel->isVisibleTo(this);
        QPushButton* chosen = !cautious && confirm && confirm->isEnabled() ? confirm : cancel;
        if (cautious && confirm) QWidget::setTabOrder(cancel, confirm);
        if (chosen && chosen->isVisibleTo(this)) {
            chosen->setDefault(true);
            chosen->setFocus();
        }
    }
    QAbstractButton* Confirm() const { return confirm_; }
    QAbstractButton* Cancel() const { return cancel_; }

protected:
    void Notify(const Notification& n) override {
        if (n.type != QLatin1String("click")) return;
        if (n.control && n.control == titleClose_)
            done(HasCancel(kind_) ? kClosedByCancelButton : kClosedByCloseButton);
        else if (n.control && n.control == confirm_)
            done(kClosedByCloseButton);
        else if (n.control && n.control == cancel_)
            done(kClosedByCancelButton);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            done(HasCancel(kind_) ? kClosedByCancelButton : kClosedOtherwise);
            return;
        }
        UiDialog::keyPressEvent(event);
    }

private:
    int kind_;
    QAbstractButton* titleClose_ = nullptr;
    QAbstractButton* confirm_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

} // namespace

int ShowMessageDialog(QWidget* owner, const QString& text, int kind) {
    if (!KnownKind(kind)) return kClosedOtherwise;
    const bool large = kind >= MSG_CONTINUE;
    MessageDialog dialog(owner, kind);
    dialog.setObjectName("UIMessageDialog");
    if (!dialog.LoadLayout(large ? QStringLiteral(":/layouts/MessageBoxDialog2.ui")
                                 : QStringLiteral(":/layouts/MessageBoxDialog.ui")))
        return kClosedOtherwise;
    dialog.ApplyFrame(false);
    dialog.FindButtons();
    QAbstractButton* confirm = dialog.Confirm();
    QAbstractButton* cancel = dialog.Cancel();
    QLabel* label = dialog.Form().Find<QLabel>("text");
    dialog.SetCaption(Wide(TextId::MessageCaption));

    if (kind == MSG_OK && cancel) cancel->hide();
    if (large) {
        if (confirm && (kind == MSG_CONTINUE || kind == MSG_CONTINUE_DISABLED))
            confirm->setText(Wide(TextId::ContinueButton));
        if (confirm && kind == MSG_CONTINUE_DISABLED) confirm->setEnabled(false);
        if (cancel && kind == MSG_LONG_OK) cancel->hide();
        if (label) {
            QString shown = text;
            shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            label->setText(shown);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            GrowToFit(dialog, label);
        }
    } else if (label) {
        label->setText(text);
        dialog.resize(WidthFor(dialog, text), dialog.height());
    }
    dialog.ChooseDefault();
    return dialog.RunModal();
}

} // namespace korvi
