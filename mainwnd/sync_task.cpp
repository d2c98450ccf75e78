/*
 * Carries one sync through in a single call; the cancel flag, shared by reference with the
 * creator, goes to both the ring steps and the upload and then picks the ending.
 */
#include "mainwnd/sync_task.h"

#include "cloud/http_tasks.h"
#include "dock/sync_steps.h"
#include "shell/messages.h"
#include "shell/paths.h"

#include <thread>

namespace korvi {

CDuiActionTask::CDuiActionTask(RingLink& ring, std::atomic<bool>& cancel)
    : ring_(ring), cancel_(cancel) {
    kind = kActionTask;
}

int CDuiActionTask::Run(TaskQueue& queue) {
    if (!target) return 1;
    RunSyncSteps(ring_, alarms, cancel_, target);

    AnalysisUpload upload;
    upload.session = session;
    upload.serverBaseUrl = serverBaseUrl;
    upload.target = target;
    upload.cancel = &cancel_;
    // The callback borrows this task and the queue, so it must not outlive either.
    upload.requestHome = [this, &queue] {
        QueueHttpDownload(TASK_HOME, CONTENT_JSON, target, HomeUrl(serverBaseUrl, session),
                          DataPath("home.dat"), abortEvent, queue);
    };
    RunAnalysisUpload(upload);

    // A cancelled run posts no finish message: the window has already reset its button on the
    // click.
    if (cancel_) {
        ring_.StopTransfer();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(finishDelayMs));
        target->Post(WM_SYNC_FINISHED, 0, 0);
    }
    return 1;
}

} // namespace korvi
