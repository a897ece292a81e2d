// Whether an item view lets the user read a cell's whole text: wrapped inside the cell's
// height, or on one line that the cell (scrolled to, where the view scrolls) holds whole.
#pragma once

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>

inline bool wholeTextReadable(const QAbstractItemView& view, const QModelIndex& index, bool wrapped)
{
    // The style's margins on both sides of a cell's text.
    const int padding = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
    const QString text = index.data().toString();
    const QRect rect = view.visualRect(index);
    const QFontMetrics metrics(view.font());
    if (wrapped) {
        const QRect needed = metrics.boundingRect(QRect(0, 0, rect.width() - padding, 100000), Qt::TextWordWrap, text);
        return needed.height() <= rect.height() && rect.left() >= 0 && rect.right() < view.viewport()->width();
    }
    const QScrollBar* bar = view.horizontalScrollBar();
    const int scrollable = view.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : bar->maximum() - bar->value();
    return metrics.horizontalAdvance(text) + padding <= rect.width() &&
           rect.right() - view.viewport()->width() < scrollable;
}
