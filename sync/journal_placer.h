// Where a sync (or korvi-cli download) puts each data file the ring gives:
// under the data folder's lock, held only while the file goes into place
// and its row into the journal. A content the journal knows (waiting, sent
// or put away) is not kept again; the ring is told it is stored all the same.
#pragma once

#include "dock/ring_link.h"
#include "shell/data_lock.h"
#include "sync/data_journal.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace korvi {

struct PlacerOptions {
    std::string dataFolder; // ending in "/"
    const std::atomic<bool>* cancel = nullptr;
    int lockWaitMs = kDataLockWaitMs;
    std::function<void()> waiting; // another program holds the lock: said once per wait
};

// What the placings ran into; read after the downloads.
struct PlacerState {
    bool folderBusy = false;    // another program held the lock too long
    std::string lockProblem;    // the lock could not be taken
    std::string journalProblem; // the journal could not be opened or written
};

// The placer for RingLink::placer; state (shared with it) tells what went wrong.
FilePlacer MakeJournalPlacer(PlacerOptions options, std::shared_ptr<PlacerState> state);

} // namespace korvi
