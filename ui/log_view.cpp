/*
 * Draws a log as wrapped lines and lets the user select whole lines and copy them. The scroll bar
 * counts lines, not pixels, so its value is the index of the top line, and painting and hit
 * testing both lay lines out downward from it through layOut. Appending stores the text and
 * schedules a relayout, which measures back from the end of the log to set the scroll range. A
 * selection holds line numbers counted over all lines logged, so it stays on its text while old
 * lines drop off the front; selectedIndexes turns it into current indexes.
 */
#include "ui/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int margin = 4;  // around the text, as in a text document

bool isViewKey(QKeyEvent* e)
{
    return e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll);
}

}  // namespace

LogView::LogView(qsizetype bound, QWidget* parent) : QAbstractScrollArea(parent), lines_(bound)
{
    // One unit of the scroll bar is one log line, so a single step moves by a line however many
    // rows it wraps to.
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, 0);
}

QColor LogView::lineColour(qsizetype i) const
{
    switch (lines_.colour(i)) {
    case LogColour::navy: return QColor(0, 0, 128);
    case LogColour::maroon: return QColor(128, 0, 0);
    case LogColour::none: break;
    }
    // LogColour::none ends up here; paintEvent replaces the invalid colour by the palette's text
    // colour.
    return QColor();
}

void LogView::appendLine(const QString& text, LogColour colour, int msOfDay)
{
    lines_.append(text, colour, msOfDay);
    // Set even when the view is hidden and scheduleRelayout does nothing; the relayout in
    // showEvent then goes to the end.
    toEnd_ = true;
    scheduleRelayout();
}

void LogView::clear()
{
    lines_.clear();
    select(std::nullopt);
    verticalScrollBar()->setRange(0, 0);
    viewport()->update();
}

QString LogView::toPlainText() const
{
    return lines_.isEmpty() ? QString() : lines_.joined(0, lines_.size() - 1);
}

qsizetype LogView::topLine() const
{
    // Until the deferred relayout runs, the bar still has its old range, so its value is clamped
    // to the lines kept; an empty log gives 0.
    return std::clamp<qsizetype>(verticalScrollBar()->value(), 0, std::max<qsizetype>(lines_.size() - 1, 0));
}

QString LogView::selectedText() const
{
    qsizetype from = 0;
    qsizetype to = 0;
    return selectedIndexes(from, to) ? lines_.joined(from, to) : QString();
}

void LogView::copy()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void LogView::selectAll()
{
    if (!lines_.isEmpty())
        select(Range{lines_.first(), lines_.first() + lines_.size() - 1});
}

qreal LogView::layOut(QTextLayout& layout, qsizetype i) const
{
    layout.setText(lines_.text(i));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // At least 1 for a view narrower than its margins; a 300 pixel viewport gives 300 - 2 * 4 =
    // 292.
    const qreal width = std::max(1, viewport()->width() - 2 * margin);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

qreal LogView::lineHeight(qsizetype i) const
{
    QTextLayout layout;
    return layOut(layout, i);
}

void LogView::scheduleRelayout()
{
    // Lines logged while the window is hidden cost nothing more: it lays out when shown.
    if (relayoutPending_ || !isVisible())
        return;
    relayoutPending_ = true;
    // The zero timer fires once control is back in the event loop, so a burst of appended lines
    // costs one relayout.
    QTimer::singleShot(0, this, &LogView::relayout);
}

void LogView::relayout()
{
    relayoutPending_ = false;
    // The last page: as many lines from the end as fit (at least one).
    const qsizetype count = lines_.size();
    const qreal room = viewport()->height() - 2 * margin;
    qsizetype fit = 0;
    qreal height = 0;
    for (qsizetype i = count - 1; i >= 0; --i) {
        height += lineHeight(i);
        if (height > room && fit > 0)
            break;
        ++fit;
    }
    QScrollBar* bar = verticalScrollBar();
    const int last = static_cast<int>(count - std::max<qsizetype>(fit, 1));
    bar->setRange(0, std::max(last, 0));
    bar->setPageStep(static_cast<int>(std::max<qsizetype>(fit, 1)));
    if (toEnd_)
        bar->setValue(bar->maximum());
    toEnd_ = false;
    viewport()->update();
}

void LogView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // selectedIndexes leaves both alone when it returns false, and the range 0 to -1 matches no
    // line.
    qsizetype from = 0;
    qsizetype to = -1;
    selectedIndexes(from, to);
    const QPalette& colours = palette();
    qreal y = margin;
    for (qsizetype i = topLine(); i < lines_.size() && y < viewport()->height(); ++i) {
        QTextLayout layout;
        const qreal height = layOut(layout, i);
        QColor colour = lineColour(i);
        if (i >= from && i <= to) {
            painter.fillRect(QRectF(0, y, viewport()->width(), height), colours.brush(QPalette::Highlight));
            colour = colours.color(QPalette::HighlightedText);
        } else if (!colour.isValid()) {
            colour = colours.color(QPalette::Text);
        }
        painter.setPen(colour);
        layout.draw(&painter, QPointF(margin, y));
        y += height;
    }
}

void LogView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Read before relayout changes the range: a view that stood at the end stays there.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    toEnd_ = toEnd_ || atEnd;
    relayout();
}

void LogView::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    relayout();
}

void LogView::scrollContentsBy(int, int)
{
    viewport()->update();
}

qsizetype LogView::lineAt(const QPoint& pos) const
{
    qreal y = margin;
    qsizetype i = topLine();
    if (pos.y() < y)
        return lines_.isEmpty() ? -1 : i;
    for (; i < lines_.size() && y < viewport()->height(); ++i) {
        y += lineHeight(i);
        if (pos.y() < y)
            return i;
    }
    return -1;
}

void LogView::select(std::optional<Range> range)
{
    const bool had = hasSelection();
    selection_ = range;
    viewport()->update();
    if (had != hasSelection())
        emit copyAvailable(hasSelection());
}

bool LogView::selectedIndexes(qsizetype& from, qsizetype& to) const
{
    if (!selection_)
        return false;
    // With 100 lines dropped, a selection of 95..103 becomes indexes 0..3; one of 95..98 gives 0
    // and -2, so nothing is left.
    const qint64 first = std::max(std::min(selection_->anchor, selection_->end) - lines_.first(), qint64(0));
    const qint64 last = std::min(std::max(selection_->anchor, selection_->end) - lines_.first(),
                                 qint64(lines_.size()) - 1);
    if (first > last)
        return false;
    from = static_cast<qsizetype>(first);
    to = static_cast<qsizetype>(last);
    return true;
}

bool LogView::event(QEvent* e)
{
    // Ctrl+C and Ctrl+A belong to the log while it has the focus, not to the window's commands.
    if (e->type() == QEvent::ShortcutOverride && isViewKey(static_cast<QKeyEvent*>(e))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent handles.
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void LogView::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy))
        copy();
    else if (e->matches(QKeySequence::SelectAll))
        selectAll();
    else if (e->matches(QKeySequence::MoveToStartOfDocument))
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    else if (e->matches(QKeySequence::MoveToEndOfDocument))
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    else
        QAbstractScrollArea::keyPressEvent(e);  // lines and pages; other keys go on
}

void LogView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const qsizetype i = lineAt(e->position().toPoint());
    // A click below the last line clears the selection.
    if (i < 0) {
        select(std::nullopt);
        return;
    }
    const qint64 line = lines_.first() + i;
    if ((e->modifiers() & Qt::ShiftModifier) && selection_)
        select(Range{selection_->anchor, line});
    else
        select(Range{line, line});
}

void LogView::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton) || !selection_)
        return;
    QPoint pos = e->position().toPoint();
    if (pos.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pos.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Above or below the view the move has scrolled by one line; clamping then picks the line at
    // the edge.
    pos.setY(std::clamp(pos.y(), 0, viewport()->height() - 1));
    qsizetype i = lineAt(pos);
    if (i < 0)  // below the last line in sight
        i = std::min(topLine() + verticalScrollBar()->pageStep(), lines_.size()) - 1;
    // Still -1 here when the log is empty.
    if (i >= 0)
        select(Range{selection_->anchor, lines_.first() + i});
}
