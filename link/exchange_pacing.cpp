/*
 * Brings pacing settings into range before a run uses them, and derives from the response timeout
 * how long a reply may still straggle in.
 */
#include "link/exchange_pacing.h"

#include <algorithm>

ExchangePacing clampedPacing(ExchangePacing pacing)
{
    pacing.responseTimeoutMs = std::clamp(pacing.responseTimeoutMs, minResponseTimeoutMs, maxResponseTimeoutMs);
    pacing.repetitions = std::clamp(pacing.repetitions, 0, maxRepetitions);
    pacing.blockRegisters = std::clamp(pacing.blockRegisters, 1, maxBlockRegisters);
    pacing.requestGapMs = std::clamp(pacing.requestGapMs, 0, maxRequestGapMs);
    if (pacing.echo != EchoMode::always && pacing.echo != EchoMode::never)
        pacing.echo = EchoMode::automatic;
    return pacing;
}

int lateReplyHorizonMs(const ExchangePacing& pacing)
{
    // The default 100 ms gives 500, so the floor of 1500 holds; 2000 ms gives 2400.
    return std::max(lateReplyHorizonFloorMs, pacing.responseTimeoutMs + lateReplyMarginMs);
}
