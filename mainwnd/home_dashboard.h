// The home page: five cells of the analysed summary and a tip line, filled
// from the service's home reply, which is fetched and parsed on the
// background worker; the last one the service agreed to is kept as home.dat
// for the next start, and recorded in the account's history. The reply also
// carries the time of the last analysed sync, which decides when the web
// pages are loaded again. A reply is shown only to the session that asked
// for it.
#pragma once

#include "cloud/server_api.h"
#include "mainwnd/reply_fetch.h"
#include "platform/event.h"
#include "shell/task_queue.h"
#include "ui/ui_inbox.h"
#include "ui/ui_window.h"

#include <QObject>

#include <ctime>
#include <functional>
#include <memory>

namespace korvi {

class HomeDashboard : public QObject {
    Q_OBJECT
public:
    // form: the main window's layout, whose page 0 holds the cells;
    // sessionGeneration: the session's generation now (a reply asked for by
    // an earlier session is dropped).
    HomeDashboard(UiForm& form, TaskQueue& worker, std::function<int()> sessionGeneration,
                  QObject* parent = nullptr);
    // Its tasks stop reporting.
    ~HomeDashboard() override;

    // The cells' texts before any reply.
    void Reset();
    void Apply(const HomeReply& reply);
    // Fetches the summary; it is shown once read, if the session that asked
    // is still the current one.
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
    // A fetched summary of a new sync time went into the history.
    void summaryRecorded();
    // After each fetched summary: why the history could not take it (it is
    // kept for later), empty when it did.
    void historyWritten(const QString& problem);

private:
    // What becomes of a reply asked for now: shown while this session lasts;
    // fetched: a new reply, kept as home.dat when the service agreed.
    // session: the one that asked, whose history a fetched reply goes to.
    ReplyHandler ShowIfCurrent(bool fetched, const LoginSession& session = {});
    void SetCellTexts(int cell, const QString& title, const QString& description,
                      const QString& value, const QString& unit);
    void SetLabel(const QString& name, const QString& text);

    UiForm& form_;
    TaskQueue& worker_;
    UiInbox inbox_;
    std::function<int()> generation_;
    std::shared_ptr<Event> abort_ = std::make_shared<Event>(false, true);
    ReplyFetcher replies_;
    std::time_t serverSyncTime_ = 0;
};

} // namespace korvi
