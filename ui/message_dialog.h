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
    // A question whose "确定" is hard to undo (a downgrade): it opens on
    // "取消", as the warning of kind 99 does.
    MSG_LONG_OK_CANCEL_CAUTIOUS = 103,
};

// Shows the message and waits: 1 for the confirm button, 2 for "取消", 0
// when it was closed any other way or the kind is unknown (then nothing is
// shown). The title bar's "×" and Escape are a cancel (2) on the kinds that
// offer "取消" (1, 99, 100, 102, 103); on the others "×" confirms (1) and Escape
// gives 0. Enter presses the confirm button while it is enabled, else
// "取消"; "×" only when Tab has put the keyboard focus on it. The warning
// of kind 99 and the question of kind 103 open on "取消": Enter and Space
// there cancel, and the confirm button is the next stop of Tab.
int ShowMessageDialog(QWidget* owner, const QString& text, int kind);

} // namespace korvi
