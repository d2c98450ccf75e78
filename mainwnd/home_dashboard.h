// The home page: five cells of the analysed summary and a tip line, filled
// from the service's home reply (home.dat), which is fetched and parsed on the
// background worker. The reply also carries the time of the last analysed
// sync, which decides when the web pages are loaded again.
#pragma once

#include "cloud/server_api.h"
#include "mainwnd/download_reports.h"
#include "platform/event.h"
#include "shell/task_queue.h"
#include "ui/ui_window.h"

#include <QObject>

#include <ctime>
#include <functional>
#include <memory>

namespace korvi {

class HomeDashboard : public QObject {
    Q_OBJECT
public:
    // form: the main window's layout, whose page 0 holds the cells.
    HomeDashboard(UiForm& form, TaskQueue& worker, QObject* parent = nullptr);
    // Its tasks stop reporting.
    ~HomeDashboard() override;

    // The cells' texts before any reply.
    void Reset();
    void Apply(const HomeReply& reply);
    // Fetches the summary into home.dat; it is shown once parsed.
    void Request(const std::string& serverBaseUrl, const LoginSession& session);
    // The same request as a function any thread may call (the sync asks for
    // the summary from the worker after an analysis).
    std::function<void()> RequestFunction(const std::string& serverBaseUrl,
                                          const LoginSession& session);
    // The window is closing: running downloads stop waiting, nothing more
    // is reported.
    void Abort() { abort_->Set(); }
    // Shows the stored summary of an earlier run, when there is one.
    void ShowStored();
    // The detail address of a cell or the tip, from the last reply.
    static QString AddressOf(const QObject* control);

    std::time_t ServerSyncTime() const { return serverSyncTime_; }
    void SetServerSyncTime(std::time_t time) { serverSyncTime_ = time; }

signals:
    // errorCode 1030: the service wants the profile again.
    void profileWanted();
    // errorCode 1025: the service refused the token.
    void tokenInvalid();

private:
    void SetCellTexts(int cell, const QString& title, const QString& description,
                      const QString& value, const QString& unit);
    void SetLabel(const QString& name, const QString& text);

    UiForm& form_;
    TaskQueue& worker_;
    std::shared_ptr<DownloadReports> reports_;
    std::shared_ptr<Event> abort_ = std::make_shared<Event>(false, true);
    std::time_t serverSyncTime_ = 0;
};

} // namespace korvi
