// Figures for the exchange log window, printed, not judged: the cost of appending
// 1k, 10k, 100k and 200k lines (past the bound), hidden and shown, the repaint
// after, and the memory the lines then hold; each case in a process of its own, for
// the log window ("after") and for the way it kept lines before, a QPlainTextEdit
// holding every line as a formatted text block ("before").
//
// Usage: log_bench            (every case)
//        log_bench CASE LINES  (one case: before-hidden, before-shown, after-hidden, after-shown)
#include "ui/communication_data.h"
#include "ui/start_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>

#include <cstdio>
#include <functional>

namespace {

const QString request = QStringLiteral(">> 01 03 00 04 00 08 05 CD ");
const QString reply = QStringLiteral("<< 01 03 10 12 34 56 78 9A BC DE F0 12 34 56 78 9A BC DE F0 E4 59 ");

// The log as it was: every line a block of a QPlainTextEdit, coloured by its format.
class FormerLog {
public:
    FormerLog()
    {
        edit.setReadOnly(true);
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit.setUndoRedoEnabled(false);
        edit.setMaximumBlockCount(maxLogLines);
        edit.resize(418, 282);
    }
    void appendLine(const QString& text, LogColour colour)
    {
        QTextDocument* doc = edit.document();
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat format;
        if (colour == LogColour::navy)
            format.setForeground(QColor(0, 0, 128));
        else if (colour == LogColour::maroon)
            format.setForeground(QColor(128, 0, 0));
        const bool empty = doc->blockCount() == 1 && doc->firstBlock().length() <= 1;
        cursor.beginEditBlock();
        if (!empty)
            cursor.insertBlock(QTextBlockFormat(), format);
        cursor.insertText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + text, format);
        cursor.endEditBlock();
        QScrollBar* bar = edit.verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    QPlainTextEdit edit;
};

// One case in this process: "TIME_NS REPAINT_NS KIB".
int runCase(const QString& which, int lines)
{
    const bool former = which.startsWith(QStringLiteral("before"));
    const bool shown = which.endsWith(QStringLiteral("shown"));
    const long rssBefore = residentKiB();
    FormerLog formerLog;
    TComForm form;
    QWidget& window = former ? static_cast<QWidget&>(formerLog.edit) : form;
    std::function<void(const QString&, LogColour)> append = [&](const QString& t, LogColour c) {
        if (former)
            formerLog.appendLine(t, c);
        else
            form.appendLine(t, c);
    };
    if (shown) {
        window.show();
        QApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines; ++i)
        append(i % 2 ? reply : request, i % 2 ? LogColour::maroon : LogColour::navy);
    const qint64 total = clock.nsecsElapsed();
    QApplication::processEvents();  // the repaint after the burst
    const qint64 withPaint = clock.nsecsElapsed();
    std::printf("%lld %lld %ld\n", static_cast<long long>(total), static_cast<long long>(withPaint - total),
                residentKiB() - rssBefore);
    return 0;
}

struct Figures {
    double ms = 0;
    double repaintMs = 0;
    double mb = 0;
};

Figures measure(const QString& which, int lines)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {which, QString::number(lines)});
    if (!process.waitForFinished(600000))
        return {};
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 3)
        return {};
    return {words[0].toDouble() / 1e6, words[1].toDouble() / 1e6, words[2].toDouble() / 1024};
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() == 3)
        return runCase(args[1], args[2].toInt());
    for (const char* shown : {"hidden", "shown"}) {
        // 200k: past the bound of maxLogLines, where the oldest lines are dropped.
        for (int lines : {1000, 10000, 100000, 200000}) {
            const Figures before = measure(QStringLiteral("before-%1").arg(QLatin1String(shown)), lines);
            const Figures after = measure(QStringLiteral("after-%1").arg(QLatin1String(shown)), lines);
            std::printf("log %-6s %6d lines: before %8.1f ms (%5.1f us/line), repaint %6.1f ms, memory %6.1f MB "
                        "(%4.0f bytes/line); after %8.1f ms (%5.1f us/line), repaint %6.1f ms, memory %6.1f MB "
                        "(%4.0f bytes/line)%s\n",
                        shown, lines, before.ms, before.ms * 1e3 / lines, before.repaintMs, before.mb,
                        before.mb * 1048576 / std::min(lines, maxLogLines), after.ms, after.ms * 1e3 / lines,
                        after.repaintMs, after.mb, after.mb * 1048576 / std::min(lines, maxLogLines),
                        lines == maxLogLines ? "; at the bound (target under 30 MB)" : "");
            std::fflush(stdout);
        }
    }
    return 0;
}
