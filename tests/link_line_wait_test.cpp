// The wait for a moment on the line: never before its deadline, once, from the event
// loop, and not at all once stopped.
#include "link/line_wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(LineWait, FiresOnceAfterItsDeadlineBelowAMillisecond)
{
    for (const qint64 us : {300LL, 1750LL, 3646LL}) {
        LineWait wait;
        QSignalSpy fired(&wait, &LineWait::timeout);
        QElapsedTimer clock;
        clock.start();
        wait.start(LineWait::in(us * 1000));
        EXPECT_TRUE(wait.isActive());
        ASSERT_TRUE(fired.wait(5000)) << us;
        EXPECT_GE(clock.nsecsElapsed(), us * 1000) << us;
        EXPECT_FALSE(wait.isActive());
        QCoreApplication::processEvents();
        EXPECT_EQ(fired.count(), 1) << us;
    }
}

TEST(LineWait, APassedDeadlineFiresFromTheEventLoop)
{
    LineWait wait;
    QSignalSpy fired(&wait, &LineWait::timeout);
    wait.start(LineWait::in(0));
    EXPECT_EQ(fired.count(), 0);  // not inside start()
    ASSERT_TRUE(fired.wait(1000));
    EXPECT_EQ(LineWait::wholeMsLeft(LineWait::in(-5)), 0);
    EXPECT_EQ(LineWait::wholeMsLeft(LineWait::in(2500000)), 2);
}

TEST(LineWait, StoppedNeverFires)
{
    LineWait wait;
    QSignalSpy fired(&wait, &LineWait::timeout);
    wait.start(LineWait::in(500000));
    wait.stop();
    EXPECT_FALSE(wait.isActive());
    EXPECT_FALSE(fired.wait(50));
}
