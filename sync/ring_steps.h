// The ring steps of one sync, on the background worker: the ring's clock,
// its three alarms, and its data files, one after another until it has none.
#pragma once

#include "dock/ring_link.h"
#include "sync/sync_report.h"

#include <array>
#include <atomic>

namespace korvi {

// A ring that never says it is empty is not pulled from for ever.
inline constexpr int kMostFilesPerSync = 500;

struct RingStepResults {
    int time = DOCK_OK;
    int alarms = DOCK_OK;
    // The data step: DOCK_OK when it pulled files until the ring had none,
    // DOCK_NO_DATA when there was none at all, else the failed download's.
    int data = DOCK_OK;
    int files = 0;     // files stored: contents new here
    int64_t bytes = 0; // their bytes
    int known = 0;     // files the ring gave that were here already
    int acksUnanswered = 0;
    bool ringKeepsOffering = false; // it gave one file twice: the data step ended
    bool filesRemainOnRing = false; // the bound ended the data step
    std::string alarmsUnreadable;   // the stored alarms that cannot be read: not sent
    bool cancelled = false;
    int openError = 0; // the errno of the first step whose port would not open
    bool bootLoader = false;     // the ring answered as its boot loader: nothing more was asked
    std::wstring lineReaders;    // no reply, and these programs have the port open too
    std::string lastFile;
    std::string storeFailedIn, storeFailure; // a file the disk would not take
};

// Sets the time and the alarms (unless one of them is unreadable: the ring
// keeps its own, and the status says which), then pulls data files into dataFolder
// (DataPath() when empty) until the ring has none, each stored whole (by
// ring.placer when set) and acknowledged before the next is asked for. A
// ring that gives the same file again in one sync did not take its
// acknowledgement: the data step ends there. A failed clock or alarm step
// does not stop the next ones; a failed download ends the data step. A
// cancel ends the steps at once: nothing more is asked of the ring, and
// after a cancel during the data step nothing more is reported.
RingStepResults RunRingSteps(RingLink& ring, const StoredAlarms& alarms,
                             const std::atomic<bool>& cancel, SyncObserver& observer,
                             const std::string& dataFolder = {},
                             int mostFiles = kMostFilesPerSync);

// The steps when the job could not have the dock's port (openError): each is
// said to have failed, as it would have.
RingStepResults PortNotOpened(int openError, SyncObserver& observer);

} // namespace korvi
