// The status bar's line of the last sync: shown from the data folder's
// record at start, and at the end of each sync the window ran.
#pragma once

#include "sync/sync_report.h"

#include <QString>

class QLabel;

namespace korvi {

// Shows the folder's record (nothing when no sync has ended there yet).
void ShowLastSync(QLabel* line);
// Shows the end of the window's own sync (the sync records it),
// lastStatus the text it ended with.
void ShowSyncEnd(QLabel* line, const SyncResult& result, const QString& lastStatus);

} // namespace korvi
