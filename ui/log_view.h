// The exchange log's view: draws only the lines in sight from LogLines, each
// wrapped at the view's width in its colour; scrolls by lines and always shows the
// end after a new line. Whole lines are selected with the mouse (Shift extends),
// copied with "Копировать" or Ctrl+C, all of them with "Выделить все" or Ctrl+A.
#pragma once

#include "ui/log_lines.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <optional>

class QTextLayout;

class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LogView(qsizetype bound, QWidget* parent = nullptr);

    // One line (or several, when `text` holds breaks) at the end; the view goes to the end.
    void appendLine(const QString& text, LogColour colour, int msOfDay);
    void clear();

    const LogLines& lines() const { return lines_; }
    qsizetype lineCount() const { return lines_.size(); }
    // Line i as shown, and the colour it is drawn in (invalid: the text colour).
    QString lineText(qsizetype i) const { return lines_.text(i); }
    QColor lineColour(qsizetype i) const;
    // Every line as shown, joined by '\n'.
    QString toPlainText() const;

    // The first line at the top of the view.
    qsizetype topLine() const;
    bool hasSelection() const { return selection_.has_value(); }
    // The selected lines as shown, joined by '\n'; empty when none is selected.
    QString selectedText() const;

public slots:
    void copy();
    void selectAll();

signals:
    // A selection came or went.
    void copyAvailable(bool available);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    struct Range {
        qint64 anchor;  // line numbers of all lines (LogLines::first() + index)
        qint64 end;
    };
    // Line i laid out at the view's width, from y = 0; returns its height.
    qreal layOut(QTextLayout& layout, qsizetype i) const;
    qreal lineHeight(qsizetype i) const;
    // The scroll range after lines came, went or the size changed; to the end when asked.
    void relayout();
    void scheduleRelayout();
    // The line under a point of the viewport (the top one above it); -1 below the last.
    qsizetype lineAt(const QPoint& pos) const;
    void select(std::optional<Range> range);
    // The selection within the lines kept, as indexes; false when none is left.
    bool selectedIndexes(qsizetype& from, qsizetype& to) const;

    LogLines lines_;
    std::optional<Range> selection_;
    bool toEnd_ = false;
    bool relayoutPending_ = false;
};
