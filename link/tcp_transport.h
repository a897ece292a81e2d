// A serial device server reached over the network: Modbus RTU frames carried
// over a raw TCP connection ("tcp://HOST:PORT").
#pragma once

#include "link/transport.h"

#include <memory>

// How long an open waits for the connection.
constexpr int networkConnectTimeoutMs = 3000;

std::unique_ptr<SerialTransport> createTcpTransport();
