// A small bar chart of one figure over a range of days, drawn with QPainter:
// a bar for each day that has a value, nothing for a day without one, and
// the average as a line. The day under the mouse, or the one chosen with the
// arrow keys (Home and End for the first and last), is said above the bars,
// in a tooltip and in the accessible description, so a screen reader hears
// it too.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace korvi {

class HistoryChart : public QWidget {
    Q_OBJECT
public:
    struct Day {
        QString label;               // under the bars ("01-03")
        std::optional<double> value; // none: a blank day
        QString said;                // the day as read out ("2027-01-03: 8532 steps")
    };

    explicit HistoryChart(QWidget* parent = nullptr);

    // title and averageText are drawn above the bars ("步数", "平均 8532 步");
    // average, when there is one, is drawn as a line across them.
    void SetSeries(const QString& title, const QString& averageText, std::optional<double> average,
                   std::vector<Day> days);
    void Clear();

    int DayCount() const { return static_cast<int>(days_.size()); }
    // The day said now; -1 for none.
    int Selected() const { return selected_; }
    void Select(int index);
    QString SelectedText() const;
    // Where a day's bar may stand (its full height), for the mouse and tests.
    QRect DaySlot(int index) const;
    static QColor BarColour();

    QSize sizeHint() const override { return {560, 112}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QRect PlotArea() const;
    double Top() const; // the value at the top of the plot
    int DayAt(const QPoint& point) const;
    void UpdateDescription();

    QString title_;
    QString average_;
    std::vector<Day> days_;
    std::optional<double> averageValue_;
    int selected_ = -1;
};

} // namespace korvi
