/*
 * Turns character counts into times on a serial line. The divisions round up, so a wait is not
 * shorter than the characters it covers, and replyWindowMs adds the separately rounded parts of
 * one exchange.
 */
#include "modbus/line_timing.h"

#include <algorithm>

LineTiming::LineTiming(int baud, int bitsPerCharacter) : baud_(std::max(baud, 1)), bits_(std::max(bitsPerCharacter, 1))
{
}

long long LineTiming::wireTimeUs(long long characters) const
{
    return (std::max(characters, 0LL) * bits_ * 1000000 + baud_ - 1) / baud_;
}

int LineTiming::wireTimeMs(long long characters) const
{
    return static_cast<int>((std::max(characters, 0LL) * bits_ * 1000 + baud_ - 1) / baud_);
}

long long LineTiming::quietUs() const
{
    // 3.5 characters: 35 bits per character over ten.
    return (35LL * bits_ * 100000 + baud_ - 1) / baud_;
}

long long LineTiming::gapUs() const
{
    // At 9600 baud and 10 bits this gives 3646 us; at 115200 baud 304 us is raised to 1750.
    return baud_ > fixedGapAboveBaud ? std::max(quietUs(), fixedGapUs) : quietUs();
}

int timerMs(long long us)
{
    return static_cast<int>(std::max<long long>((us + 999) / 1000, 1));
}

int replyWindowMs(const LineTiming& line, const ExpectedReply& request, int responseTimeoutMs)
{
    return line.wireTimeMs(requestLength(request)) + responseTimeoutMs + line.wireTimeMs(replyLength(request)) +
           timerMs(line.quietUs());
}
