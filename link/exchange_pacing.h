// How fast the engine paces a run: the fixed 20 ms / 100 ms pacing by default, or
// fast exchange (a reply judged as soon as it is whole and the line is quiet, the
// next request after the inter-frame gap); the response timeout, the number of
// repetitions and the registers per block of a full transfer; a pause before every
// request, and whether the adapter echoes what it sends.
#pragma once

#include "modbus/line_echo.h"
#include "modbus/modbus.h"
#include "model/config_image.h"

// The standard pacing: a request on a tick of the send timer, its reply within the response timeout.
constexpr int sendTickMs = 20;
constexpr int defaultResponseTimeoutMs = 100;

struct ExchangePacing {
    bool fast = false;
    int responseTimeoutMs = defaultResponseTimeoutMs;
    int repetitions = 3;
    int blockRegisters = exchangeBlockSize;  // Read all and Write all
    int requestGapMs = 0;  // silence added before every request ("Пауза между запросами")
    EchoMode echo = EchoMode::automatic;  // "Эхо адаптера"

    bool operator==(const ExchangePacing&) const = default;
};

constexpr int minResponseTimeoutMs = 10;
constexpr int maxResponseTimeoutMs = 10000;
constexpr int maxRepetitions = 10;
constexpr int maxRequestGapMs = 10000;
// The largest block whose read reply fits the receive buffer.
constexpr int maxBlockRegisters = readRegistersFitting(rxBufferSize);

// The same pacing with every number inside its range.
ExchangePacing clampedPacing(ExchangePacing pacing);

// How long after a request its reply may still come, as far as the engine guards
// against it: the response timeout and lateReplyMarginMs more, at least lateReplyHorizonFloorMs.
// A reply later than that is beyond what the tool can tell from a reply of its own.
constexpr int lateReplyHorizonFloorMs = 1500;
constexpr int lateReplyMarginMs = 400;
int lateReplyHorizonMs(const ExchangePacing& pacing);
