// An adapter that echoes what it sends (two-wire RS-485 without echo suppression):
// every reply arrives behind the bytes of the request just sent. Tells whether the
// bytes heard so far begin with that echo, and the reply's length counting it.
// Pure C++.
#pragma once

#include "modbus/modbus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The setting "Эхо адаптера": removed when seen (automatic), expected before every
// reply (always), never looked for (never).
enum class EchoMode { automatic = 0, always = 1, never = 2 };

enum class EchoState {
    none,     // no echo: every byte heard is the reply
    partial,  // the bytes so far are the request's first bytes: the echo may still be coming
    removed,  // the whole request came back: the rest is the reply
    damaged,  // an echo was expected and the bytes are not it: a damaged reply
};

struct EchoCheck {
    EchoState state = EchoState::none;
    std::size_t echoBytes = 0;  // bytes of echo at the front (removed: the request's length)
};

// What `heard` (bytes since the request went out, in arrival order) holds of the
// echo of `request`.
EchoCheck checkEcho(const std::vector<uint8_t>& request, const uint8_t* heard, std::size_t count, EchoMode mode);
inline EchoCheck checkEcho(const std::vector<uint8_t>& request, const std::vector<uint8_t>& heard, EchoMode mode)
{
    return checkEcho(request, heard.data(), heard.size(), mode);
}

// The whole length (echo included) that the bytes heard so far begin, as fast
// exchange waits for it: the echo and the reply to `expected` (or an exception
// reply, as the reply's function byte tells); 0 while not yet known.
int expectedLengthWithEcho(const std::vector<uint8_t>& request, const std::vector<uint8_t>& heard,
                           const ExpectedReply& expected, EchoMode mode);

// The reply in `heard` once the echo is judged: the bytes behind a whole echo, or
// all of them. `damaged`: an echo was expected and did not come whole, so the
// bytes are a damaged reply.
struct HeardReply {
    std::vector<uint8_t> reply;
    bool echoRemoved = false;
    bool damaged = false;
};
HeardReply replyBehindEcho(const std::vector<uint8_t>& request, const std::vector<uint8_t>& heard, EchoMode mode);
