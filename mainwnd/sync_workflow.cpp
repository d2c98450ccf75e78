// The sync button: one click sets the ring's clock and alarms, pulls a data
// file and uploads the data for analysis, on the background worker.
#include "mainwnd/frame_wnd.h"
#include "mainwnd/sync_task.h"
#include "shell/log_file.h"
#include "shell/messages.h"
#include "ui/message_dialog.h"

#include <QAbstractButton>
#include <QProgressBar>

namespace korvi {

void CFrameWnd::SetSyncRunning(bool running) {
    if (running == syncRunning) return;
    syncRunning = running;
    if (auto* button = form_.Find<QAbstractButton>("btn_sync"))
        button->setText(running ? QStringLiteral("取消") : QStringLiteral("同步"));
    if (QWidget* panel = form_.Find("VL_Sync")) panel->setVisible(running);
}

void CFrameWnd::OnSyncButton() {
    if (syncRunning) {
        // The running task holds a reference to this flag and sees the change; the button is reset
        // here because a cancelled run posts no finish message.
        syncCancel = true;
        SetSyncRunning(false);
        return;
    }
    if (auto* bar = form_.Find<QProgressBar>("sync_progress")) bar->setValue(0);
    // Checked before a task exists, so a click without a token leaves the button as it was.
    if (settings.session.authToken.empty()) {
        CSTLogFile::GetInstance().LogA("%s", "please login");
        ShowMessageDialog(this, QStringLiteral("未登录，请先登录！"), MSG_OK);
        return;
    }
    auto* task = new CDuiActionTask(ringLink, syncCancel);
    task->target = &Target();
    task->alarms = settings.alarms;
    task->session = settings.session;
    task->serverBaseUrl = settings.serverBaseUrl;
    task->abortEvent = abortEvent;
    // The task must be complete by now, as the worker may start it at once; a null target would
    // make Run return without syncing.
    TaskQueue::Instance().AddTask(task);
    SetSyncRunning(true);
}

void CFrameWnd::OnProgress(int64_t done, int64_t total) {
    // Posts the raw counts, not a percentage, and touches no widget itself.
    Target().Post(WM_SYNC_PROGRESS, static_cast<std::intptr_t>(done),
                  static_cast<std::intptr_t>(total));
}

} // namespace korvi
