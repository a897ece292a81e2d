// The exchange log's lines, kept compactly: each line's text as UTF-8, the time it
// was logged (or none) and its colour; the shown text ("hh:mm:ss.zzz " and the
// line) is made when asked for. The oldest lines go beyond the bound.
#pragma once

#include "link/exchange_engine.h"

#include <QByteArray>
#include <QString>
#include <deque>

class LogLines {
public:
    explicit LogLines(qsizetype bound) : bound_(bound) {}

    // Appends `text` logged at `msOfDay` (milliseconds since midnight; -1: no time
    // stamp). A text holding line breaks makes several lines; the time goes on the first.
    void append(const QString& text, LogColour colour, int msOfDay);
    void clear();

    qsizetype size() const { return static_cast<qsizetype>(lines_.size()); }
    bool isEmpty() const { return lines_.empty(); }
    // Lines dropped at the front since the start: line i is line number first() + i of all.
    qint64 first() const { return dropped_; }

    // Line i as shown: its time stamp, if any, and its text.
    QString text(qsizetype i) const;
    LogColour colour(qsizetype i) const { return lines_[static_cast<size_t>(i)].colour; }
    // Lines from..to (inclusive) as shown, joined by '\n', as plain text (a line
    // separator a line end, a no-break space a space).
    QString joined(qsizetype from, qsizetype to) const;

private:
    struct Line {
        QByteArray utf8;
        qint32 msOfDay;
        LogColour colour;
    };
    void push(QByteArray utf8, LogColour colour, int msOfDay);

    qsizetype bound_;
    qint64 dropped_ = 0;
    std::deque<Line> lines_;
};
