/*
 * Serves Modbus TCP requests from RTU terminals. Each MBAP request is turned into an RTU frame for
 * the terminal with its unit id, and the RTU reply is turned back into MBAP bytes that keep the
 * terminal's delays and splits. Replies and refusals share one due queue, which advance() empties
 * into the output.
 */
#include "sim/mbap_gateway.h"

#include <algorithm>
#include <utility>

#include "modbus/modbus.h"

MbapGateway::MbapGateway(std::vector<SimTerminal*> terminals, ServeHooks hooks)
    : terminals_(std::move(terminals)), hooks_(std::move(hooks))
{
}

void MbapGateway::handle(const MbapFrame& request, long long nowUs)
{
    const auto refuse = [&](long long atUs, int code) {
        // The exception reply repeats the function with its top bit set, so a refused function 3
        // returns 0x83; a request without a function counts as 0.
        const uint8_t function = request.pdu.empty() ? 0 : request.pdu[0];
        MbapFrame reply{request.transaction, mbapProtocolId, request.unit,
                        {static_cast<uint8_t>(function | exceptionFlag), static_cast<uint8_t>(code)}};
        queue_.add(atUs, mbapBytes(reply));
    };
    const auto terminal = std::find_if(terminals_.begin(), terminals_.end(),
                                       [&](SimTerminal* t) { return t->options().address == request.unit; });
    if (terminal == terminals_.end() || request.pdu.empty()) {
        refuse(nowUs, exceptionGatewayTarget);
        return;
    }
    const std::vector<uint8_t> rtu = rtuFromMbap(request);
    const std::vector<ReplyChunk> chunks = (*terminal)->handleFrame(rtu);
    if (hooks_.onRequest)
        hooks_.onRequest(**terminal, rtu, (*terminal)->lastResult());

    // The reply as the gateway hears it on its line, and when each piece comes.
    std::vector<uint8_t> heard;
    // Running totals, so that each piece can be mapped to a position in the MBAP reply.
    std::vector<std::pair<long long, std::size_t>> pieces;  // due time, RTU bytes heard by then
    long long at = nowUs;
    for (const ReplyChunk& chunk : chunks) {
        at += static_cast<long long>(chunk.delayMs) * 1000;
        heard.insert(heard.end(), chunk.bytes.begin(), chunk.bytes.end());
        pieces.emplace_back(at, heard.size());
    }
    MbapFrame reply;
    if (heard.empty() || !mbapFromRtu(heard.data(), heard.size(), request.transaction, reply)) {
        // A missing or unusable reply is refused only after the timeout, 50 ms from the request,
        // whereas an unknown unit is refused at once.
        refuse(nowUs + gatewayTargetTimeoutMs * 1000LL, exceptionGatewayTarget);
        return;
    }
    // Pieces as they came off the line: the header goes with the first.
    const std::vector<uint8_t> bytes = mbapBytes(reply);
    std::size_t sent = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The RTU address byte is the unit id that already ends the 7-byte header, hence the minus
        // one. A 9-byte RTU reply heard as 4 then 9 bytes becomes 13 MBAP bytes, cut at 10 and 13;
        // the two CRC bytes have no counterpart.
        const std::size_t end =
            i + 1 == pieces.size() ? bytes.size() : std::min(bytes.size(), mbapHeaderLength - 1 + pieces[i].second);
        // A piece that brought only CRC bytes adds nothing to send.
        if (end > sent)
            queue_.add(pieces[i].first, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(sent),
                                                             bytes.begin() + static_cast<std::ptrdiff_t>(end)));
        sent = std::max(sent, end);
    }
}

void MbapGateway::received(const uint8_t* data, std::size_t n, long long nowUs, int)
{
    for (const MbapFrame& frame : assembler_.feed(data, n))
        handle(frame, nowUs);
}

void MbapGateway::advance(long long nowUs, int)
{
    queue_.moveDue(nowUs, out_, hooks_.onReplyWritten);
}

long long MbapGateway::wakeUs() const
{
    return queue_.nextUs();
}

std::unique_ptr<ByteServer> tcpClientServer(bool gateway, const std::vector<SimTerminal*>& terminals,
    const ServeHooks& hooks)
{
    if (gateway)
        return std::make_unique<MbapGateway>(terminals, hooks);
    // A TCP connection has no line speed to compare, so speed matching is off.
    return std::make_unique<LineServer>(terminals, false, hooks);
}

std::string tcpServedAddress(bool gateway, int port)
{
    return (gateway ? "mbtcp://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(port);
}
