// The simulated terminals behind a Modbus TCP gateway: MBAP requests in, each
// handed to the terminal of its unit id as an RTU frame, the terminal's reply
// (with its faults) sent back as an MBAP frame with the request's transaction id.
// Like a gateway it answers exception 11 for a unit it has no terminal for and for
// a terminal that gave no whole reply within gatewayTargetTimeoutMs (no reply, a
// damaged or truncated one); a late or split reply comes late or in pieces.
// Pure C++, no I/O; times are microseconds on a monotonic clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modbus/mbap.h"
#include "sim/line_server.h"
#include "sim/sim_terminal.h"

constexpr int gatewayTargetTimeoutMs = 50;

class MbapGateway : public ByteServer {
public:
    MbapGateway(std::vector<SimTerminal*> terminals, ServeHooks hooks);

    void received(const uint8_t* data, std::size_t n, long long nowUs, int lineBaud) override;
    void advance(long long nowUs, int lineBaud) override;
    std::vector<uint8_t>& output() override { return out_; }
    long long wakeUs() const override;

private:
    void handle(const MbapFrame& request, long long nowUs);

    std::vector<SimTerminal*> terminals_;
    ServeHooks hooks_;
    MbapAssembler assembler_;
    DueQueue queue_;
    std::vector<uint8_t> out_;
};

// What a TCP client of ramvel_sim talks to: the terminals behind a Modbus TCP
// gateway, or their RTU line as a serial device server passes it on.
std::unique_ptr<ByteServer> tcpClientServer(bool gateway, const std::vector<SimTerminal*>& terminals,
    const ServeHooks& hooks);
// Where such a client finds them: "mbtcp://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT".
std::string tcpServedAddress(bool gateway, int port);
