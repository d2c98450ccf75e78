// The ring steps of one sync, on the background worker: the ring's clock,
// its three alarms and its next data file.
#pragma once

#include "dock/ring_link.h"
#include "sync/sync_report.h"

#include <array>
#include <atomic>

namespace korvi {

struct RingStepResults {
    int time = DOCK_OK;
    int alarms = DOCK_OK;
    int data = DOCK_OK;
    bool cancelled = false;
    int openError = 0; // the errno of the first step whose port would not open
};

// Sets the time, the alarms and pulls one data file into dataFolder (DataPath()
// when empty). A failed step does not stop the next ones; after a cancel
// during the data step nothing more is reported.
RingStepResults RunRingSteps(RingLink& ring, const std::array<AlarmRecord, 3>& alarms,
                             const std::atomic<bool>& cancel, SyncObserver& observer,
                             const std::string& dataFolder = {});

} // namespace korvi
