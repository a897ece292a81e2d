#include "link/exchange_pacing.h"

#include <algorithm>

ExchangePacing clampedPacing(ExchangePacing pacing)
{
    pacing.responseTimeoutMs = std::clamp(pacing.responseTimeoutMs, minResponseTimeoutMs, maxResponseTimeoutMs);
    pacing.repetitions = std::clamp(pacing.repetitions, 0, maxRepetitions);
    pacing.blockRegisters = std::clamp(pacing.blockRegisters, 1, maxBlockRegisters);
    return pacing;
}

namespace {

// Microseconds of 3.5 characters of 10 bits.
long long threeAndAHalfCharactersUs(int baud)
{
    const long long b = std::max(baud, 1);
    return (35LL * 1000000 + b - 1) / b;
}

int wholeMs(long long us)
{
    return static_cast<int>(std::max<long long>((us + 999) / 1000, 1));
}

}  // namespace

int frameQuietMs(int baud)
{
    return wholeMs(threeAndAHalfCharactersUs(baud));
}

int interFrameGapMs(int baud)
{
    long long us = threeAndAHalfCharactersUs(baud);
    if (baud > 19200)
        us = std::max(us, 1750LL);
    return wholeMs(us);
}

int lateReplyHorizonMs(const ExchangePacing& pacing)
{
    return std::max(500, pacing.responseTimeoutMs + 400);
}

int wireTimeMs(int bytes, int baud)
{
    const long long b = std::max(baud, 1);
    return static_cast<int>((static_cast<long long>(std::max(bytes, 0)) * 10 * 1000 + b - 1) / b);
}
