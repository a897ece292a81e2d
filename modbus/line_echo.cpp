/*
 * Compares the bytes heard with the request just sent to find an adapter's echo at their front.
 * checkEcho makes the judgement; the other two functions build on it, one to tell how many bytes
 * to wait for, the other to cut out the reply. Nothing is kept between calls, so each judges the
 * whole of `heard` afresh.
 */
#include "modbus/line_echo.h"

#include <algorithm>

EchoCheck checkEcho(const std::vector<uint8_t>& request, const uint8_t* heard, std::size_t count, EchoMode mode)
{
    // An empty request would otherwise match anything as a whole echo of 0 bytes.
    if (mode == EchoMode::never || request.empty())
        return {};
    // With nothing heard the comparison covers no bytes and succeeds, giving partial with 0 bytes.
    const std::size_t compared = std::min(count, request.size());
    const bool prefix = std::equal(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(compared), heard);
    if (prefix && count >= request.size())
        return {EchoState::removed, request.size()};
    if (prefix)
        return {EchoState::partial, count};
    // Automatic: bytes that are not the request are the reply itself.
    return {mode == EchoMode::always ? EchoState::damaged : EchoState::none, 0};
}

int expectedLengthWithEcho(const std::vector<uint8_t>& request, const std::vector<uint8_t>& heard,
                           const ExpectedReply& expected, EchoMode mode)
{
    const EchoCheck echo = checkEcho(request, heard, mode);
    if (echo.state == EchoState::partial || echo.state == EchoState::damaged)
        return 0;
    const std::size_t at = echo.echoBytes;
    if (heard.size() < at + 2)
        return 0;
    // An 8-byte request echoed before a reply of 8 registers gives 8 + 21 = 29.
    return static_cast<int>(at) + replyLengthOf(heard[at + 1], expected);
}

HeardReply replyBehindEcho(const std::vector<uint8_t>& request, const std::vector<uint8_t>& heard, EchoMode mode)
{
    const EchoCheck echo = checkEcho(request, heard, mode);
    HeardReply result;
    result.echoRemoved = echo.state == EchoState::removed;
    // Automatic: a part of the request that stays a part is the reply's own beginning.
    result.damaged = echo.state == EchoState::damaged || (echo.state == EchoState::partial && mode == EchoMode::always);
    result.reply.assign(heard.begin() + static_cast<std::ptrdiff_t>(result.echoRemoved ? echo.echoBytes : 0),
                        heard.end());
    return result;
}
