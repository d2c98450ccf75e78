/*
 * Reads an account's recorded days away from the window's thread and lays them out as charts, a
 * table and a CSV file. Read takes a number from generation_, queries the history on reader_ and
 * posts the days back through inbox_, where Apply runs only if that number is still current. days_
 * holds the last result, and the charts, the table and the export all draw on it, so they agree.
 * An export's result shares the status label with read and write problems, and stands until the
 * label is next set or cleared.
 */
#include "mainwnd/history_page.h"

#include "mainwnd/window_text.h"
#include "platform/atomic_file.h"
#include "shell/paths.h"
#include "sync/history_series.h"
#include "sync/history_table.h"
#include "ui/history_chart.h"
#include "ui/message_dialog.h"
#include "ui/save_file_dialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableWidget>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace korvi {

namespace {

// Ties a chart's control to the figure it draws. The table is built from the same entries, so
// adding one adds a table column as well.
struct ChartOf {
    const char* name;
    int column;
    TextId title;
    // A format text with one place, which Said fills with the figure.
    TextId withUnit;
};
// The order of the page, top to bottom.
const ChartOf kCharts[] = {
    {"chart_steps", kColumnSteps, TextId::CellStepsTitle, TextId::HistorySteps},
    {"chart_heart", kColumnHeart, TextId::CellHeartTitle, TextId::HistoryHeart},
    {"chart_sleep", kColumnSleep, TextId::CellSleepTitle, TextId::HistorySleep},
    {"chart_water", kColumnWater, TextId::CellWaterTitle, TextId::HistoryWater},
};

// A range button's control name and the days its range spans, the last day included.
struct RangeButton {
    const char* name;
    int days;
};
const RangeButton kRanges[] = {
    {"btn_history_week", 7}, {"btn_history_month", 30}, {"btn_history_year", 365}};

// A figure as the page says it, with its unit: steps and beats are whole.
QString Said(const ChartOf& chart, double value) {
    // Halves round away from zero: a mean heart rate of 72.5 is said as 73, while a sleep figure
    // of 7.5 goes to FormatFigure as it is.
    const bool whole = chart.column == kColumnSteps || chart.column == kColumnHeart;
    const std::string figure = FormatFigure(whole ? std::round(value) : value);
    return Wide(FormatText(chart.withUnit, {Utf8ToWide(figure)}));
}

// Keeps a day without a figure apart from a day whose figure is 0.
QString SaidOrNone(const ChartOf& chart, std::optional<double> value) {
    return value ? Said(chart, *value) : Wide(TextId::HistoryNoValue);
}

} // namespace

HistoryPage::HistoryPage(UiForm& form, QObject* parent)
    : QObject(parent), form_(form), inbox_(this) {
    reader_.Start();
}

HistoryPage::~HistoryPage() {
    // The queued function holds a pointer to this page, so the thread has to end here, before the
    // members are destroyed.
    reader_.Stop();
}

void HistoryPage::SetAccount(const HistoryAccount& account) {
    // The same account again changes nothing: no new read, and a write problem stays on the page.
    if (account.socialType == account_.socialType && account.socialId == account_.socialId) return;
    account_ = account;
    writeProblem_.clear(); // the account before's
    // Counted even while the page is hidden, so a read still under way for the account before
    // fails the check when it comes back.
    ++generation_;
    // Nothing of the account before stays on the page.
    Empty();
    if (shown_) Read();
}

void HistoryPage::Show() {
    shown_ = true;
    Read();
}

// A hidden page can skip this, since Show reads afresh.
void HistoryPage::Refresh() {
    if (shown_) Read();
}

void HistoryPage::Read() {
    if (!account_.IsKnown()) {
        Empty();
        return;
    }
    // Outdates the reads before it: if reads 4 and 5 are both queued, the days of 4 are dropped
    // when they arrive.
    const int generation = ++generation_;
    // Fixed here and handed on to Apply, so a read that crosses midnight still fills the charts
    // for the days it asked for.
    const std::string lastDay = LocalDay(std::time(nullptr));
    // Both ends count: a 7-day range starts 6 days before its last day.
    const std::string from = DayBefore(lastDay, rangeDays_ - 1);
    // What the query needs is copied in, because account_ and rangeDays_ may change while it runs.
    reader_.AddFunction(
        [this, generation, lastDay, from, folder = DataPath(), account = account_, inbox = inbox_] {
            SummaryHistory history;
            std::vector<DaySummary> days;
            std::string error;
            // Only read: home.dat is recorded as a session begins, when it is
            // known to be that session's (a file left behind is anybody's).
            if (!history.Open(folder) || !history.Days(account, from, lastDay, days))
                error = history.Error();
            inbox.Post([this, generation, days = std::move(days), lastDay, error] {
                // A read of another account, or of another range, is not shown.
                if (generation == generation_) Apply(days, lastDay, error);
            });
        });
}

void HistoryPage::Apply(const std::vector<DaySummary>& days, const std::string& lastDay,
                        const std::string& error) {
    // Set before the fillers run, since they read days_ and not the argument.
    days_ = days;
    FillCharts(lastDay);
    FillTable();
    if (QWidget* empty = form_.Find("history_empty")) empty->setVisible(days_.empty());
    // Called for an empty error too, which takes an earlier read error or export text off the
    // label.
    SetStatus(error);
    emit shown();
}

void HistoryPage::SetWriteProblem(const QString& problem) {
    writeProblem_ = problem;
    // Passes the last read error again, so a write problem does not push it off the label.
    SetStatus(readError_);
}

// A history that cannot be read says so first; else a summary it did not take.
void HistoryPage::SetStatus(const std::string& readError) {
    readError_ = readError;
    if (auto* status = form_.Find<QLabel>("history_status"))
        status->setText(!readError.empty()
                            ? Wide(FormatText(TextId::HistoryUnreadable, {Utf8ToWide(readError)}))
                            : writeProblem_);
}

// Leaves writeProblem_ as it is; SetAccount clears that itself when the account changes.
void HistoryPage::Empty() {
    days_.clear();
    for (const ChartOf& chart : kCharts)
        if (auto* view = form_.Find<HistoryChart>(chart.name)) view->Clear();
    if (auto* table = form_.Find<QTableWidget>("history_table")) table->setRowCount(0);
    if (QWidget* empty = form_.Find("history_empty")) empty->hide();
    readError_.clear();
    if (auto* status = form_.Find<QLabel>("history_status")) status->clear();
}

void HistoryPage::FillCharts(const std::string& lastDay) {
    // The charts span the whole range and not just the recorded days, so a value may be missing.
    const std::vector<std::string> range = DaysEnding(lastDay, rangeDays_);
    for (const ChartOf& chart : kCharts) {
        auto* view = form_.Find<HistoryChart>(chart.name);
        if (!view) continue;
        const HistorySeries series = SeriesOf(days_, chart.column, range);
        std::vector<HistoryChart::Day> shown;
        for (size_t i = 0; i < series.days.size(); ++i) {
            const QString date = QString::fromStdString(series.days[i]);
            // The short label drops the first five characters, so YYYY-MM-DD becomes MM-DD; the
            // full date goes into the longer text.
            shown.push_back(
                {date.mid(5), series.values[i],
                 Wide(FormatText(
                     TextId::HistoryDaySaid,
                     {date.toStdWString(), SaidOrNone(chart, series.values[i]).toStdWString()}))});
        }
        const QString average =
            series.average ? Wide(FormatText(TextId::HistoryAverage,
                                             {Said(chart, *series.average).toStdWString()}))
                           : Wide(TextId::HistoryNoData);
        view->SetSeries(Wide(chart.title), average, series.average, std::move(shown));
    }
}

void HistoryPage::FillTable() {
    auto* table = form_.Find<QTableWidget>("history_table");
    if (!table) return;
    QStringList headers{Wide(TextId::HistoryDateColumn)};
    for (const ChartOf& chart : kCharts)
        headers << Wide(chart.title);
    headers << Wide(TextId::CellMoodTitle);
    // Removes items and headers but keeps the row and column counts, which are set again below.
    table->clear();
    table->setColumnCount(static_cast<int>(headers.size()));
    // Has to follow setColumnCount: labels beyond the existing columns are ignored.
    table->setHorizontalHeaderLabels(headers);
    table->setRowCount(static_cast<int>(days_.size()));
    // The latest day first: what a reader wants to hear first.
    for (size_t i = 0; i < days_.size(); ++i) {
        // days_ runs oldest first, so the index is mirrored: with 3 days, row 0 takes days_[2] and
        // row 2 takes days_[0].
        const DaySummary& day = days_[days_.size() - 1 - i];
        const int row = static_cast<int>(i);
        table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(day.day)));
        // Column 0 is the date; the loop leaves this one past the last chart, which is where the
        // mood goes.
        int column = 1;
        for (const ChartOf& chart : kCharts)
            table->setItem(
                row, column++,
                new QTableWidgetItem(SaidOrNone(chart, day.Row(RowOfColumn(chart.column)).number)));
        const std::string& mood = day.Row(kRowMood).value;
        table->setItem(row, column,
                       new QTableWidgetItem(mood.empty() ? Wide(TextId::HistoryNoValue)
                                                         : QString::fromStdString(mood)));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
}

// Also runs from the button's own toggled signal. setChecked with the state the button already has
// emits nothing, so the two do not call each other in a loop.
void HistoryPage::ShowTable(bool table) {
    if (auto* views = form_.Find<QStackedWidget>("history_views"))
        views->setCurrentIndex(table ? 1 : 0);
    if (auto* button = form_.Find<QAbstractButton>("btn_history_table")) button->setChecked(table);
}

// The main window asks here first and handles the notification itself only on false, so windowinit
// and unknown senders must return false.
bool HistoryPage::OnNotify(const Notification& n) {
    if (n.type == QLatin1String("windowinit")) {
        // The view follows the button's state however it is pressed (mouse,
        // keys, a screen reader's toggle), not its clicks.
        if (auto* button = form_.Find<QAbstractButton>("btn_history_table"))
            connect(button, &QAbstractButton::toggled, this, &HistoryPage::ShowTable);
        return false;
    }
    if (n.type == QLatin1String("selectchanged")) {
        for (const RangeButton& range : kRanges) {
            if (n.sender != QLatin1String(range.name)) continue;
            rangeDays_ = range.days;
            Read();
            return true;
        }
        // Another control's selection, such as a page tab, is left to the window.
        return false;
    }
    if (n.type != QLatin1String("click")) return false;
    if (n.sender == QLatin1String("btn_history_table")) return true; // its state says, above
    if (n.sender == QLatin1String("btn_history_export")) {
        AskForExport();
        return true;
    }
    return false;
}

void HistoryPage::AskForExport() {
    auto* status = form_.Find<QLabel>("history_status");
    // Also guards front() and back() below, which need at least one day.
    if (days_.empty()) {
        if (status) status->setText(Wide(TextId::HistoryNothingToExport));
        return;
    }
    QWidget* window = form_.Root() ? form_.Root()->window() : nullptr;
    // Named after the first and last recorded days, which may lie inside the chosen range: a month
    // with two records carries those two days.
    const QString name = QStringLiteral("korvi-history-%1-%2.csv")
                             .arg(QString::fromStdString(days_.front().day),
                                  QString::fromStdString(days_.back().day));
    const QString chosen =
        AskWhereToSave(window, Wide(TextId::HistoryExportTitle), QDir::home().filePath(name),
                       Wide(TextId::HistoryFileFilter), QStringLiteral("csv"));
    // Empty when no file was chosen; the label keeps its text.
    if (chosen.isEmpty()) return;
    QString said;
    // Success is said quietly on the page, while a failure opens a message that has to be
    // answered.
    if (Export(chosen, said)) {
        if (status) status->setText(said);
    } else {
        ShowMessageDialog(window, said, MSG_OK);
    }
}

// Fills said on success and on failure alike, and leaves showing it to the caller. Mode 0600 lets
// only the file's owner read or write the figures.
bool HistoryPage::Export(const QString& path, QString& said) {
    // Written whole or not at all: a half-written file is never left behind.
    if (!WriteFileAtomically(path.toStdString(), HistoryCsv(days_), 0600)) {
        said = Wide(FormatText(TextId::HistoryNotExported,
                               {path.toStdWString(), Utf8ToWide(std::strerror(errno))}));
        return false;
    }
    said = Wide(
        FormatText(TextId::HistoryExported, {std::to_wstring(days_.size()), path.toStdWString()}));
    return true;
}

} // namespace korvi
