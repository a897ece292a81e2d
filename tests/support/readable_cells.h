// Whether an item view lets the user read a cell's whole text: wrapped inside the cell's
// height, or on one line that the cell (scrolled to, where the view scrolls) holds whole.
// The text is laid out as the item views draw it (QTextLayout, lines of the cell's width),
// not by QFontMetrics, whose line height and widths differ from it with some font engines.
#pragma once

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

// The size of a cell's text laid out in lines of lineWidth.
inline QSize laidOutText(const QString& text, const QFont& font, int lineWidth, bool wrapped)
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, font);
    QTextOption option;
    option.setWrapMode(wrapped ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    qreal height = 0;
    qreal width = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return {qCeil(width), qCeil(height)};
}

inline bool wholeTextReadable(const QAbstractItemView& view, const QModelIndex& index, bool wrapped)
{
    // The style's margins on both sides of a cell's text.
    const int padding = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
    const QString text = index.data().toString();
    const QRect rect = view.visualRect(index);
    if (wrapped) {
        const QSize needed = laidOutText(text, view.font(), rect.width() - padding, true);
        return needed.width() <= rect.width() - padding && needed.height() <= rect.height() && rect.left() >= 0 &&
               rect.right() < view.viewport()->width();
    }
    const QScrollBar* bar = view.horizontalScrollBar();
    const int scrollable = view.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : bar->maximum() - bar->value();
    return laidOutText(text, view.font(), 1 << 20, false).width() + padding <= rect.width() &&
           rect.right() - view.viewport()->width() < scrollable;
}
