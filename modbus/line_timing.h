// Line timing of Modbus RTU on a serial line: how long characters take on the wire,
// the silence of 3.5 characters that ends a frame and separates it from the next,
// and whole-millisecond figures for timers. Pure C++.
#pragma once

#include "modbus/modbus.h"

// Bits of one character: a start bit, the data bits, a parity bit when there is one,
// and the stop bits.
constexpr int characterBits(int dataBits, bool parity, int stopBits)
{
    return 1 + dataBits + (parity ? 1 : 0) + stopBits;
}
// The terminal's line: 8 data bits, no parity, one stop bit.
constexpr int lineCharacterBits = characterBits(8, false, 1);
// The longest framing of 8 data bits (with parity or a second stop bit): a receiver
// that allows for it never cuts a frame of either framing.
constexpr int longestCharacterBits = characterBits(8, true, 1);

// Above this speed the 3.5-character gap is fixed at fixedGapUs.
constexpr int fixedGapAboveBaud = 19200;
constexpr long long fixedGapUs = 1750;

class LineTiming {
public:
    // A speed below 1 baud counts as 1.
    explicit LineTiming(int baud, int bitsPerCharacter = lineCharacterBits);

    int baud() const { return baud_; }
    int bitsPerCharacter() const { return bits_; }

    // Time `characters` take on the line, in microseconds and in whole milliseconds,
    // both rounded up.
    long long wireTimeUs(long long characters) const;
    int wireTimeMs(long long characters) const;
    // The silence of 3.5 characters after which a whole reply is judged.
    long long quietUs() const;
    // The gap between two frames: 3.5 characters, at least fixedGapUs above
    // fixedGapAboveBaud. It counts from the last byte on the line, so the quiet time
    // that ends a reply is part of the gap before the next request.
    long long gapUs() const;

private:
    int baud_;
    int bits_;
};

// A time in microseconds as a timer's interval: whole milliseconds rounded up, at least 1.
int timerMs(long long us);

// How long after a request starts to leave its reply may still be coming: the request's
// wire time, the response timeout, the reply's wire time and the quiet time after it,
// in whole milliseconds.
int replyWindowMs(const LineTiming& line, const ExpectedReply& request, int responseTimeoutMs);
