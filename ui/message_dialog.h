// The program's own message box: a text and up to two buttons in a skinned
// modal dialog.
#pragma once

#include <QString>
#include <QWidget>

namespace korvi {

enum MessageKind {
    MSG_OK = 0,
    MSG_OK_CANCEL = 1,
    MSG_CONTINUE = 99,
    MSG_CONTINUE_DISABLED = 100,
    MSG_LONG_OK = 101,
    MSG_LONG_OK_CANCEL = 102,
};

// Shows the message and waits: 1 for the confirm or the title bar's close
// button, 2 for "取消", 0 when it was closed any other way or the kind is
// unknown (then nothing is shown).
int ShowMessageDialog(QWidget* owner, const QString& text, int kind);

} // namespace korvi
