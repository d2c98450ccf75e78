#include "mainwnd/last_sync_line.h"

#include "shell/last_sync.h"
#include "sync/last_sync_record.h"

#include "shell/paths.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QSizePolicy>
#include <QTimer>

#include <algorithm>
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

// Milliseconds from now to just after the next local midnight, when
// "今天" becomes "昨天".
int UntilTomorrow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0, 1));
    return static_cast<int>(std::clamp<qint64>(now.msecsTo(midnight), 1000, 86401000));
}

// The line follows the record while the window is open: another program's
// sync of the folder (korvi-cli, watch) writes setting.ini, and the day's
// words change at midnight.
void KeepCurrent(QLabel* line) {
    const QString settings = QString::fromStdString(DataPath("setting.ini"));
    auto* watcher = new QFileSystemWatcher(line);
    // The folder too: setting.ini is replaced, not written in place, and a
    // replaced file is no longer watched.
    watcher->addPath(QString::fromStdString(DataPath("")));
    watcher->addPath(settings);
    auto* soon = new QTimer(line);
    soon->setSingleShot(true);
    soon->setInterval(300); // a sync's many changes of the folder read it once
    QObject::connect(soon, &QTimer::timeout, line, [line, watcher, settings] {
        if (!watcher->files().contains(settings)) watcher->addPath(settings);
        Show(line, LoadLastSync());
    });
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, soon, qOverload<>(&QTimer::start));
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, soon,
                     qOverload<>(&QTimer::start));
    auto* midnight = new QTimer(line);
    midnight->setSingleShot(true);
    QObject::connect(midnight, &QTimer::timeout, line, [line, midnight] {
        Show(line, LoadLastSync());
        midnight->start(UntilTomorrow());
    });
    midnight->start(UntilTomorrow());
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
        KeepCurrent(line);
    }
    Show(line, LoadLastSync());
}

void ShowSyncEnd(QLabel* line, const SyncResult& result, const QString& lastStatus) {
    // The job has recorded it for the next window; this one shows it at once.
    Show(line,
         MakeLastSync(LastSyncOutcomeOf(result), std::time(nullptr), lastStatus.toStdWString()));
}

} // namespace korvi
