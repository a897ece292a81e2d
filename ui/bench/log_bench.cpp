// Figures for the exchange log window, printed, not judged: the cost of
// appending 1k, 10k, 100k and 200k lines (past the bound), hidden and shown, and
// the repaint after.
//
// Usage: log_bench
#include "ui/communication_data.h"
#include "ui/start_report.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

void benchLog(bool shown)
{
    // 200k: past the bound of maxLogLines, where the oldest lines are dropped.
    for (int lines : {1000, 10000, 100000, 200000}) {
        const long rssBefore = residentKiB();
        TComForm form;
        if (shown)
            form.show();
        const QString request = QStringLiteral(">> 01 03 00 04 00 08 05 CD ");
        const QString reply = QStringLiteral("<< 01 03 10 12 34 56 78 9A BC DE F0 12 34 56 78 9A BC DE F0 E4 59 ");
        QElapsedTimer clock;
        clock.start();
        qint64 lastThousandStart = 0;
        for (int i = 0; i < lines; ++i) {
            if (i == lines - 1000)
                lastThousandStart = clock.nsecsElapsed();
            form.appendLine(i % 2 ? reply : request, i % 2 ? LogColour::maroon : LogColour::navy);
        }
        const qint64 total = clock.nsecsElapsed();
        QApplication::processEvents();  // the repaint after the burst
        const qint64 withPaint = clock.nsecsElapsed();
        std::printf("log %-6s %6d lines: %8.1f ms (%5.1f us/line; last 1000 lines %5.1f us/line), repaint after %6.1f ms\n",
                    shown ? "shown" : "hidden", lines, total / 1e6, total / 1e3 / lines,
                    (total - lastThousandStart) / 1e3 / 1000, (withPaint - total) / 1e6);
        // What the lines hold: at 100 000 lines the log is at its bound.
        std::printf("log %-6s %6d lines: memory %.1f MB (%.0f bytes/line)%s\n", shown ? "shown" : "hidden", lines,
                    (residentKiB() - rssBefore) / 1024.0, (residentKiB() - rssBefore) * 1024.0 / lines,
                    lines == maxLogLines ? ", at the bound (target under 30 MB)" : "");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchLog(false);
    benchLog(true);
    return 0;
}
