/*
 * Picks the transport by the device string alone; the gateway test runs first, and unclaimed
 * strings become serial lines.
 */
#include "link/transport.h"

#include "link/port_list.h"
#include "link/serial_transport.h"
#include "link/tcp_transport.h"

std::unique_ptr<SerialTransport> createTransport(const QString& device)
{
    if (isModbusTcpPort(device))
        return createModbusTcpTransport();
    if (isNetworkPort(device))
        return createTcpTransport();
    return createSerialTransport();
}
