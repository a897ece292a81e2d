// The line timing: characters on the wire, the 3.5-character quiet time and gap, and the
// reply window, against figures worked out by hand at each of the terminal's speeds.
#include "modbus/line_timing.h"

#include <gtest/gtest.h>

TEST(LineTiming, BitsPerCharacterOfEachFraming)
{
    EXPECT_EQ(characterBits(8, false, 1), 10);
    EXPECT_EQ(characterBits(8, true, 1), 11);
    EXPECT_EQ(characterBits(8, false, 2), 11);
    EXPECT_EQ(characterBits(7, true, 1), 10);
    EXPECT_EQ(lineCharacterBits, 10);
    EXPECT_EQ(longestCharacterBits, 11);
}

TEST(LineTiming, FiguresAtEachSpeed)
{
    struct Case {
        int baud;
        long long request8Us;  // a read request, 8 bytes
        long long reply21Us;   // a read reply of 8 registers, 21 bytes
        int request8Ms, reply21Ms;
        long long quietUs, gapUs;
        int quietTimerMs, gapTimerMs;
    };
    // 10 bits a character: 8 bytes at 9600 baud are 80 / 9600 s = 8333.3 us, 3.5 characters
    // 35 / 9600 s = 3645.8 us; above 19200 baud the gap is 1750 us.
    const Case cases[] = {
        {4800, 16667, 43750, 17, 44, 7292, 7292, 8, 8},
        {9600, 8334, 21875, 9, 22, 3646, 3646, 4, 4},
        {19200, 4167, 10938, 5, 11, 1823, 1823, 2, 2},
        {38400, 2084, 5469, 3, 6, 912, 1750, 1, 2},
        {57600, 1389, 3646, 2, 4, 608, 1750, 1, 2},
        {115200, 695, 1823, 1, 2, 304, 1750, 1, 2},
    };
    for (const Case& c : cases) {
        const LineTiming line(c.baud);
        EXPECT_EQ(line.baud(), c.baud);
        EXPECT_EQ(line.wireTimeUs(8), c.request8Us) << c.baud;
        EXPECT_EQ(line.wireTimeUs(21), c.reply21Us) << c.baud;
        EXPECT_EQ(line.wireTimeMs(8), c.request8Ms) << c.baud;
        EXPECT_EQ(line.wireTimeMs(21), c.reply21Ms) << c.baud;
        EXPECT_EQ(line.quietUs(), c.quietUs) << c.baud;
        EXPECT_EQ(line.gapUs(), c.gapUs) << c.baud;
        EXPECT_EQ(timerMs(line.quietUs()), c.quietTimerMs) << c.baud;
        EXPECT_EQ(timerMs(line.gapUs()), c.gapTimerMs) << c.baud;
        EXPECT_EQ(line.wireTimeUs(0), 0);
        EXPECT_EQ(line.wireTimeMs(0), 0);
    }
}

TEST(LineTiming, ElevenBitCharacters)
{
    // 3.5 characters of 11 bits: 38.5 / 9600 s = 4010.4 us; 1750 us at 115200 baud.
    EXPECT_EQ(LineTiming(9600, longestCharacterBits).quietUs(), 4011);
    EXPECT_EQ(LineTiming(9600, longestCharacterBits).gapUs(), 4011);
    EXPECT_EQ(LineTiming(19200, longestCharacterBits).gapUs(), 2006);
    EXPECT_EQ(LineTiming(115200, longestCharacterBits).gapUs(), 1750);
    EXPECT_EQ(LineTiming(9600, longestCharacterBits).wireTimeUs(8), 9167);  // 88 / 9600 s
}

TEST(LineTiming, ReplyWindowOfEachRequest)
{
    struct Case {
        int baud;
        ExpectedReply request;
        int windowMs;
    };
    constexpr int timeoutMs = 100;  // the response timeout
    // Request's wire time + timeout + reply's wire time + the quiet time, each in whole ms.
    const Case cases[] = {
        {9600, expectedRead(1, 4, 8), 9 + timeoutMs + 22 + 4},
        {115200, expectedRead(1, 4, 8), 1 + timeoutMs + 2 + 1},
        {9600, expectedWrite(1, 4, 8), 27 + timeoutMs + 9 + 4},     // 25 bytes: 26.04 ms
        {4800, expectedWrite(1, 2, 1), 23 + timeoutMs + 17 + 8},    // 11 bytes: 22.9 ms
        {9600, expectedRead(1, 4, 61), 9 + timeoutMs + 133 + 4},    // 127 bytes: 132.3 ms
    };
    for (const Case& c : cases)
        EXPECT_EQ(replyWindowMs(LineTiming(c.baud), c.request, timeoutMs), c.windowMs) << c.baud;
}

TEST(LineTiming, TimerIntervals)
{
    EXPECT_EQ(timerMs(0), 1);
    EXPECT_EQ(timerMs(1), 1);
    EXPECT_EQ(timerMs(1000), 1);
    EXPECT_EQ(timerMs(1001), 2);
    EXPECT_EQ(LineTiming(0).baud(), 1);
}
