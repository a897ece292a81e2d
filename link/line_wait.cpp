/*
 * Waits for a deadline by restarting one single-shot timer: start() stores the deadline and arms
 * it, and tick() either arms it again for the time left or emits timeout().
 */
#include "link/line_wait.h"

#include <algorithm>

LineWait::LineWait(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LineWait::tick);
}

QDeadlineTimer LineWait::in(qint64 ns)
{
    QDeadlineTimer deadline(Qt::PreciseTimer);
    deadline.setPreciseRemainingTime(0, std::max<qint64>(ns, 0), Qt::PreciseTimer);
    return deadline;
}

int LineWait::wholeMsLeft(const QDeadlineTimer& deadline)
{
    return static_cast<int>(std::max<qint64>(deadline.remainingTimeNSecs(), 0) / 1000000);
}

void LineWait::start(const QDeadlineTimer& deadline)
{
    deadline_ = deadline;
    arm();
}

void LineWait::arm()
{
    // The whole milliseconds left, then zero-interval turns until the deadline.
    timer_.start(wholeMsLeft(deadline_));
}

void LineWait::tick()
{
    // With 2.4 ms to wait, the first interval is 2 ms and the following ones 0.
    if (deadline_.remainingTimeNSecs() > 0)
        arm();
    else
        emit timeout();
}
