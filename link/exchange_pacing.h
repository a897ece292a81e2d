// How fast the engine paces a run: the fixed 20 ms / 100 ms pacing by default, or
// fast exchange (a reply judged as soon as it is whole and the line is quiet, the
// next request after the inter-frame gap); the response timeout, the number of
// repetitions and the registers per block of a full transfer.
#pragma once

#include "modbus/modbus.h"
#include "model/config_image.h"

struct ExchangePacing {
    bool fast = false;
    int responseTimeoutMs = 100;
    int repetitions = 3;
    int blockRegisters = exchangeBlockSize;  // Read all and Write all

    bool operator==(const ExchangePacing&) const = default;
};

constexpr int minResponseTimeoutMs = 10;
constexpr int maxResponseTimeoutMs = 10000;
constexpr int maxRepetitions = 10;
// The largest block whose read reply (5 + 2n bytes) fits the receive buffer.
constexpr int maxBlockRegisters = (rxBufferSize - 5) / 2;

// The same pacing with every number inside its range.
ExchangePacing clampedPacing(ExchangePacing pacing);

// 3.5 characters of 10 bits at `baud`, in whole milliseconds rounded up (at least 1):
// how long the line must be quiet after a whole reply before it is judged.
int frameQuietMs(int baud);
// The inter-frame gap before the next request: 3.5 characters, at least 1.75 ms
// above 19200 baud, in whole milliseconds rounded up.
int interFrameGapMs(int baud);
// Time `bytes` characters of 10 bits take on the line, in whole milliseconds rounded up.
int wireTimeMs(int bytes, int baud);
// How long after a request its reply may still come: the response timeout and 400 ms
// more, at least 500 ms.
int lateReplyHorizonMs(const ExchangePacing& pacing);
