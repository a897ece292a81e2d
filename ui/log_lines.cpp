#include "ui/log_lines.h"

#include <QTime>

namespace {

// The marks a text document keeps around a frame; text holding one starts a new line there.
constexpr QChar frameStart(0xfdd0);
constexpr QChar frameEnd(0xfdd1);

}  // namespace

void LogLines::append(const QString& text, LogColour colour, int msOfDay)
{
    // A break is "\r\n", '\n', '\r', the paragraph separator or a frame mark, as in a text document.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator && c != frameStart && c != frameEnd)
            continue;
        push(QStringView(text).mid(start, i - start).toUtf8(), colour, msOfDay);
        msOfDay = -1;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    push(QStringView(text).mid(start).toUtf8(), colour, msOfDay);
}

void LogLines::push(QByteArray utf8, LogColour colour, int msOfDay)
{
    utf8.squeeze();
    lines_.push_back(Line{std::move(utf8), msOfDay, colour});
    while (size() > bound_) {
        lines_.pop_front();
        ++dropped_;
    }
}

void LogLines::clear()
{
    dropped_ += size();
    lines_.clear();
    lines_.shrink_to_fit();
}

QString LogLines::text(qsizetype i) const
{
    const Line& line = lines_[static_cast<size_t>(i)];
    const QString text = QString::fromUtf8(line.utf8);
    if (line.msOfDay < 0)
        return text;
    return QTime::fromMSecsSinceStartOfDay(line.msOfDay).toString(QStringLiteral("hh:mm:ss.zzz ")) + text;
}

QString LogLines::joined(qsizetype from, qsizetype to) const
{
    QString out;
    for (qsizetype i = from; i <= to; ++i) {
        if (i > from)
            out += u'\n';
        out += text(i);
    }
    // As plain text of a text document: a line separator is a line end, a no-break space a space.
    out.replace(QChar::LineSeparator, u'\n');
    out.replace(QChar::Nbsp, u' ');
    return out;
}
