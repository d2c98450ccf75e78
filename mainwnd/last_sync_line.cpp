#include "mainwnd/last_sync_line.h"

#include "shell/last_sync.h"
#include "sync/last_sync_record.h"

#include <QLabel>
#include <QSizePolicy>

#include <ctime>

namespace korvi {

namespace {

void Show(QLabel* line, const LastSync& last) {
    if (!line) return;
    const QString text = QString::fromStdWString(LastSyncText(last, std::time(nullptr)));
    line->setText(text);
    // A long reason may not fit beside the dock's line: whole on hover.
    line->setToolTip(text);
}

} // namespace

void ShowLastSync(QLabel* line) {
    // The line takes what room the status bar has left, never more: a long
    // reason does not widen the window.
    if (line) {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHorizontalStretch(1);
        line->setSizePolicy(policy);
        line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    Show(line, LoadLastSync());
}

void ShowSyncEnd(QLabel* line, const SyncResult& result, const QString& lastStatus) {
    // The job has recorded it for the next window; this one shows it at once.
    Show(line,
         MakeLastSync(LastSyncOutcomeOf(result), std::time(nullptr), lastStatus.toStdWString()));
}

} // namespace korvi
