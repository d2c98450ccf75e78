// The status bar's line of the last sync: shown from the data folder's
// record at start, and after each sync the window ran, which it records.
#pragma once

#include "sync/sync_report.h"

#include <QString>

class QLabel;

namespace korvi {

// Shows the folder's record (nothing when no sync has ended there yet).
void ShowLastSync(QLabel* line);
// Records the end of the window's own sync, lastStatus the text it ended
// with, and shows it.
void RecordLastSync(QLabel* line, const SyncResult& result, const QString& lastStatus);

} // namespace korvi
