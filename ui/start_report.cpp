/*
 * Measures how long the program takes to get its window on screen and how much memory it then
 * holds. reportWhenShown() polls the window until it is exposed, prints both figures on one line
 * to stdout and quits the application.
 */
#include "ui/start_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <ctime>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

// Milliseconds since this process started: since the launch time the starter put in
// VINTARO_START_REPORT (steadyMicroseconds), else from /proc, which counts
// in clock ticks of 10 ms.
double msSinceProcessStart()
{
    bool given = false;
    const qint64 launchedUs = qgetenv("VINTARO_START_REPORT").toLongLong(&given);
    // A value of 1 or less, or no number, is not taken as a launch time.
    if (given && launchedUs > 1)
        return (steadyMicroseconds() - launchedUs) / 1000.0;
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Field 22 (starttime, clock ticks after boot) follows the command in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // The text starts after the parenthesis at field 3, so field 22 is index 19.
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields[19].toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // With 100 ticks a second, a start at tick 5000 and a clock at 50.25 s give 250 ms.
    return (now.tv_sec + now.tv_nsec / 1e9) * 1000.0 - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
#else
    return -1;
#endif
}

}  // namespace

long long steadyMicroseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS: 2048 kB" yields 2048.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void reportWhenShown(QWidget* window)
{
    auto* poll = new QTimer(window);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll] {
        // The handle is null until the native window is created.
        if (!window->windowHandle() || !window->windowHandle()->isExposed())
            return;
        poll->stop();
        std::printf("shown %.1f rss %ld\n", msSinceProcessStart(), residentKiB());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    poll->start();
}
