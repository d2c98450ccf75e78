// The History page: the signed-in account's recorded summaries over the last
// 7, 30 or 365 days, as four charts (steps, heart rate, sleep, water) or as a
// table of the same figures, and the days shown written to a CSV file. The
// history is read on a thread of the page's own, so a sync that has the
// worker never keeps the page waiting; signed out, the page shows nothing.
#pragma once

#include "shell/task_queue.h"
#include "sync/summary_history.h"
#include "ui/ui_inbox.h"
#include "ui/ui_window.h"

#include <QObject>

#include <string>
#include <vector>

namespace korvi {

class HistoryPage : public QObject {
    Q_OBJECT
public:
    // form: the main window's layout, which holds the page's controls.
    explicit HistoryPage(UiForm& form, QObject* parent = nullptr);
    // A read under way ends first; its days are not shown.
    ~HistoryPage() override;

    // Whose history is shown; an account that is not known (signed out)
    // empties the page at once.
    void SetAccount(const HistoryAccount& account);
    // The page is shown, or something new was recorded: it is read afresh
    // while it is shown.
    void Show();
    void Hide() { shown_ = false; }
    void Refresh();
    // Why the last summary fetched is not in the history yet (empty: it
    // is), said on the page below what was read.
    void SetWriteProblem(const QString& problem);
    // The page's own controls; false for any other.
    bool OnNotify(const Notification& n);

    // The recorded days of the range shown, oldest first.
    const std::vector<DaySummary>& Days() const { return days_; }
    // Writes the days shown to path as CSV; the text said on the page or
    // in a message when it fails (empty: nothing was written).
    bool Export(const QString& path, QString& said);

signals:
    // The days of a read are on the page (tests, the screenshots).
    void shown();

private:
    void Read();
    void Apply(const std::vector<DaySummary>& days, const std::string& lastDay,
               const std::string& error);
    void Empty();
    void SetStatus(const std::string& readError);
    void FillCharts(const std::string& lastDay);
    void FillTable();
    void ShowTable(bool table);
    void AskForExport();

    UiForm& form_;
    HistoryAccount account_;
    int rangeDays_ = 7;
    bool shown_ = false;
    int generation_ = 0; // a read of an earlier account or range is dropped
    std::vector<DaySummary> days_;
    std::string readError_;
    QString writeProblem_;
    TaskQueue reader_;
    UiInbox inbox_;
};

} // namespace korvi
