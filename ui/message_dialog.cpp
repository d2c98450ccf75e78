#include "ui/message_dialog.h"

#include "ui/dialog_frame.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>

namespace korvi {

namespace {

bool KnownKind(int kind) {
    return kind == MSG_OK || kind == MSG_OK_CANCEL ||
           (kind >= MSG_CONTINUE && kind <= MSG_LONG_OK_CANCEL);
}

// The measured width of the text as one line, in the layout's first font,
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

} // namespace

int ShowMessageDialog(QWidget* owner, const QString& text, int kind) {
    if (!KnownKind(kind)) return kClosedOtherwise;
    const bool large = kind >= MSG_CONTINUE;
    UiDialog dialog(owner);
    dialog.setObjectName("UIMessageDialog");
    if (!dialog.LoadLayout(large ? QStringLiteral(":/layouts/MessageBoxDialog2.ui")
                                 : QStringLiteral(":/layouts/MessageBoxDialog.ui")))
        return kClosedOtherwise;
    dialog.ApplyFrame(false);
    auto* confirm = dialog.Form().Find<QAbstractButton>("closebtn"); // the last: "确定"
    auto* cancel = dialog.Form().Find<QAbstractButton>("cancelbtn");
    QLabel* label = dialog.Form().Find<QLabel>("text");
    if (auto* caption = dialog.Form().Find<QLabel>("caption"))
        caption->setText(QStringLiteral("提示"));

    if (kind == MSG_OK && cancel) cancel->hide();
    if (large) {
        if (confirm && (kind == MSG_CONTINUE || kind == MSG_CONTINUE_DISABLED))
            confirm->setText(QStringLiteral("继续"));
        if (confirm && kind == MSG_CONTINUE_DISABLED) confirm->setEnabled(false);
        if (cancel && kind == MSG_LONG_OK) cancel->hide();
        if (label) {
            QString shown = text;
            shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            label->setText(shown);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
        }
    } else if (label) {
        label->setText(text);
        dialog.resize(WidthFor(dialog, text), dialog.height());
    }
    return dialog.RunModal();
}
} // namespace korvi
