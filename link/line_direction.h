// The RS-485 direction of the line ("Направление RS-485"): left to the adapter, or
// the transmitter switched by RTS around every request (its polarity, and delays
// before and after sending). The switching goes through ModemLines, so that it runs
// the same against a device and against a recorded layer in tests.
#pragma once

#include <QByteArray>

enum class RtsDirection {
    adapter = 0,  // the adapter switches by itself; RTS stays on
    rtsHigh = 1,  // RTS high while sending, low while listening
    rtsLow = 2,   // RTS low while sending, high while listening
};

struct LineDirection {
    RtsDirection rts = RtsDirection::adapter;
    int delayBeforeMs = 0;  // RTS switched to sending this long before the first byte
    int delayAfterMs = 0;   // and back this long after the last byte has left

    bool switched() const { return rts != RtsDirection::adapter; }
    bool operator==(const LineDirection&) const = default;
};

constexpr int maxRtsDelayMs = 1000;

LineDirection clampedDirection(LineDirection direction);

// RTS while sending and while listening.
bool rtsWhileSending(const LineDirection& direction);
bool rtsWhileListening(const LineDirection& direction);

// The modem lines and the writing of a line, as the switched send needs them.
class ModemLines {
public:
    virtual ~ModemLines() = default;
    virtual bool setRts(bool high) = 0;
    // Hands the frame to the line.
    virtual bool write(const QByteArray& frame) = 0;
    // Returns once every byte written has left the line (the last stop bit sent).
    virtual bool drain() = 0;
    virtual void pause(int ms) = 0;
};

// Sends `frame` with the transmitter switched by RTS: RTS to sending, the delay
// before, the frame, the wait until it has left, the delay after, RTS back to
// listening (also when the write failed). A direction left to the adapter only writes.
bool sendDirected(ModemLines& lines, const LineDirection& direction, const QByteArray& frame);
