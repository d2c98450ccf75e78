/*
 * Draws a series of days as bars and keeps one chosen day, selected_, in step between mouse,
 * keyboard, painting and the accessible description. SetSeries replaces the data; mouse moves,
 * keys and focus all go through Select, which refreshes the description and asks for a repaint.
 * PlotArea and Top set the geometry and the scale, and DaySlot and the bars are derived from them.
 * selected_ is -1 when no day is chosen, and otherwise stays a valid index into days_.
 */
#include "ui/history_chart.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace korvi {

namespace {

constexpr int kTitleHeight = 22;
constexpr int kLabelHeight = 16;
constexpr int kMargin = 8;

const QColor kBackground(0xFF, 0xFF, 0xFF);
const QColor kBar(0x3C, 0xB4, 0xE6);
const QColor kChosenBar(0x2F, 0x3A, 0x45);
const QColor kAverage(0xA1, 0x80, 0x55);
const QColor kAxis(0xC8, 0xC8, 0xC8);
const QColor kText(0x55, 0x55, 0x55);

} // namespace

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and hovering would choose no
    // day.
    setMouseTracking(true);
    setMinimumHeight(96);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor HistoryChart::BarColour() {
    return kBar;
}

// The choice is kept by index, not by date. Going from 30 days with 29 chosen to 7 days chooses 6;
// an empty series brings it to -1.
void HistoryChart::SetSeries(const QString& title, const QString& averageText,
                             std::optional<double> average, std::vector<Day> days) {
    title_ = title;
    average_ = averageText;
    averageValue_ = average;
    days_ = std::move(days);
    // The day said stays the day it was when the range keeps it, else the last.
    if (selected_ >= DayCount()) selected_ = DayCount() - 1;
    setAccessibleName(title_);
    UpdateDescription();
    update();
}

void HistoryChart::Clear() {
    title_.clear();
    average_.clear();
    averageValue_.reset();
    days_.clear();
    selected_ = -1;
    UpdateDescription();
    update();
}

// Indexes beyond either end are clamped, so callers may simply add or subtract one. An unchanged
// day returns early, which spares a repaint and a screen reader event for each small mouse move.
void HistoryChart::Select(int index) {
    if (days_.empty()) return;
    index = std::clamp(index, 0, DayCount() - 1);
    if (index == selected_) return;
    selected_ = index;
    UpdateDescription();
    update();
}

QString HistoryChart::SelectedText() const {
    return selected_ >= 0 && selected_ < DayCount() ? days_[selected_].said : QString();
}

// Must run after any change of average_, days_ or selected_, since the text is put together from
// them. With no day chosen it is the average alone.
void HistoryChart::UpdateDescription() {
    const QString selected = SelectedText();
    setAccessibleDescription(selected.isEmpty() ? average_ : average_ + "; " + selected);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

QRect HistoryChart::PlotArea() const {
    // At the hinted size of 560 by 112 this is 544 by 72, starting at 8,22. The extra 2 is the
    // space between the axis and the labels.
    return QRect(kMargin, kTitleHeight, width() - 2 * kMargin,
                 height() - kTitleHeight - kLabelHeight - 2);
}

double HistoryChart::Top() const {
    double top = 0;
    for (const Day& day : days_)
        if (day.value) top = std::max(top, *day.value);
    // A tenth of headroom keeps the highest bar below the title: 8532 gives about 9385. With no
    // values, or only zeros, 1 stands in, as paintEvent divides by this.
    return top > 0 ? top * 1.1 : 1;
}

QRect HistoryChart::DaySlot(int index) const {
    const QRect plot = PlotArea();
    if (days_.empty() || index < 0 || index >= DayCount()) return {};
    // Both edges are rounded down from the exact width, so neighbours meet and rounding doesn't
    // add up. Seven days on 544 pixels are 77.7 each: day 0 gets 77 pixels, day 1 gets 78. With
    // more days than pixels a slot is still 1 wide.
    const double width = static_cast<double>(plot.width()) / DayCount();
    const int left = plot.left() + static_cast<int>(std::floor(index * width));
    const int right = plot.left() + static_cast<int>(std::floor((index + 1) * width));
    return QRect(left, plot.top(), std::max(1, right - left), plot.height());
}

int HistoryChart::DayAt(const QPoint& point) const {
    const QRect plot = PlotArea();
    // Only x counts, so the title and label rows choose a day too; the side margins give -1.
    if (days_.empty() || point.x() < plot.left() || point.x() > plot.right()) return -1;
    const int index = (point.x() - plot.left()) * DayCount() / std::max(1, plot.width());
    return std::clamp(index, 0, DayCount() - 1);
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setPen(kText);
    QFont titleFont = font();
    titleFont.setBold(true);
    painter.setFont(titleFont);
    const QRect titleRow(kMargin, 0, width() - 2 * kMargin, kTitleHeight);
    painter.drawText(titleRow, Qt::AlignLeft | Qt::AlignVCenter, title_);
    // Measured while the bold font is still set, so the average starts 12 pixels after the title
    // as drawn.
    const int titleWidth = painter.fontMetrics().horizontalAdvance(title_) + 12;
    painter.setFont(font());
    painter.drawText(titleRow.adjusted(titleWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     average_);
    painter.drawText(titleRow, Qt::AlignRight | Qt::AlignVCenter, SelectedText());

    const QRect plot = PlotArea();
    painter.setPen(kAxis);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    // Bars and average line share this one scale, so they can be compared by eye.
    const double top = Top();
    // Days without a value get no bar at all: a blank, never a zero.
    for (int i = 0; i < DayCount(); ++i) {
        const QRect slot = DaySlot(i);
        const bool chosen = i == selected_;
        // Painted before the check for a value, so a chosen blank day still shows while the chart
        // has focus.
        if (chosen && hasFocus()) painter.fillRect(slot, QColor(0xEE, 0xF6, 0xFB));
        if (!days_[i].value) continue;
        // At least one pixel, so a zero can be told from a blank day. With 8532 as the highest
        // value and a plot 72 high, the bar is 65.
        const int barHeight =
            std::max(1, static_cast<int>(std::lround(*days_[i].value / top * plot.height())));
        // A fifth of the slot is left free: a slot of 77 gives a gap of 15 and a bar of 62. Slots
        // of 4 pixels or less have no gap, as the bars would get too thin.
        const int gap = slot.width() > 4 ? std::max(1, slot.width() / 5) : 0;
        painter.fillRect(QRect(slot.left() + gap / 2, plot.bottom() - barHeight + 1,
                               std::max(1, slot.width() - gap), barHeight),
                         chosen ? kChosenBar : kBar);
    }
    if (averageValue_) {
        QPen dashed(kAverage, 1, Qt::DashLine);
        painter.setPen(dashed);
        const int y =
            plot.bottom() - static_cast<int>(std::lround(*averageValue_ / top * plot.height()));
        painter.drawLine(plot.left(), y, plot.right(), y);
    }
    // The first, the middle and the last day's labels.
    painter.setPen(kText);
    QFont small = font();
    // A font sized in pixels reports a point size of -1, and the lower limit of 6 covers that too.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.75));
    painter.setFont(small);
    const QRect labels(plot.left(), plot.bottom() + 2, plot.width(), kLabelHeight);
    if (!days_.empty()) {
        painter.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, days_.front().label);
        // With two days the middle index, 1, is already the last day, so the label needs at least
        // three. Of 30 days it is index 15.
        if (DayCount() > 2)
            painter.drawText(labels, Qt::AlignHCenter | Qt::AlignVCenter,
                             days_[days_.size() / 2].label);
        if (DayCount() > 1)
            painter.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, days_.back().label);
    }
    if (hasFocus()) {
        // The frame is inset by one so that its 2 pixel pen stays inside the widget.
        painter.setPen(QPen(kBar, 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void HistoryChart::keyPressEvent(QKeyEvent* event) {
    if (days_.empty()) return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
        // With no day chosen, either arrow starts at the latest one.
        Select(selected_ < 0 ? DayCount() - 1 : selected_ - 1);
        break;
    case Qt::Key_Right:
        Select(selected_ < 0 ? DayCount() - 1 : selected_ + 1);
        break;
    case Qt::Key_Home:
        Select(0);
        break;
    case Qt::Key_End:
        Select(DayCount() - 1);
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    // Accepted even when the choice is already at an end, so the key doesn't go on to the parent.
    event->accept();
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    const int day = DayAt(event->position().toPoint());
    if (day < 0) return;
    // Select comes first because the tooltip shows the text of the chosen day.
    Select(day);
    QToolTip::showText(event->globalPosition().toPoint(), SelectedText(), this);
}

void HistoryChart::leaveEvent(QEvent* event) {
    // Only the tooltip goes; the chosen day stays for the keyboard and the title row.
    QToolTip::hideText();
    QWidget::leaveEvent(event);
}

void HistoryChart::focusInEvent(QFocusEvent* event) {
    // The keyboard starts from the latest day.
    if (selected_ < 0 && !days_.empty()) Select(DayCount() - 1);
    QWidget::focusInEvent(event); // repaints: the focus is drawn
}

} // namespace korvi
