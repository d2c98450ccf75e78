// The sync task of the main window's sync button: the ring steps, then the
// analysis upload, then the finish message, all on the background worker.
#pragma once

#include "cloud/upload.h"
#include "dock/ring_link.h"
#include "platform/event.h"
#include "shell/settings.h"
#include "shell/task_queue.h"

#include <atomic>
#include <memory>

namespace korvi {

class CDuiActionTask : public IBaseTask {
public:
    CDuiActionTask(RingLink& ring, std::atomic<bool>& cancel);
    int Run(TaskQueue& queue) override;

    // Taken when the task is queued, so the worker never reads what the
    // user is editing.
    std::array<AlarmRecord, 3> alarms{};
    LoginSession session;
    std::string serverBaseUrl;
    std::shared_ptr<Event> abortEvent;
    int finishDelayMs = 1000;

private:
    RingLink& ring_;
    std::atomic<bool>& cancel_;
};

} // namespace korvi
