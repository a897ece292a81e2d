// Terminals reached over the network: a serial device server that carries Modbus
// RTU frames over a raw TCP connection ("tcp://HOST:PORT"), and a Modbus TCP
// gateway ("mbtcp://HOST[:PORT]") that takes MBAP frames and forwards them to its
// RTU line. Above either the port sees RTU frames.
#pragma once

#include "link/transport.h"

#include <memory>

// How long an open waits for the connection.
constexpr int networkConnectTimeoutMs = 3000;

std::unique_ptr<SerialTransport> createTcpTransport();
// Takes each RTU request as it is written, sends it as an MBAP frame with a fresh
// transaction id (the terminal number as unit id), and hands up as RTU frames
// (with their CRC) only the replies that carry the transaction id of the request
// written last; any other frame is dropped and reported (frameDropped, the capture).
std::unique_ptr<SerialTransport> createModbusTcpTransport();
