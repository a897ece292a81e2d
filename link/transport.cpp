#include "link/transport.h"

#include "link/port_list.h"
#include "link/serial_transport.h"
#include "link/tcp_transport.h"

#include <vector>

namespace {

std::vector<TransportKind>& registered()
{
    static std::vector<TransportKind> kinds;
    return kinds;
}

}  // namespace

void registerTransport(TransportKind kind)
{
    unregisterTransport(kind.name);
    registered().push_back(std::move(kind));
}

void unregisterTransport(const QString& name)
{
    std::erase_if(registered(), [&](const TransportKind& kind) { return kind.name == name; });
}

bool transportRegistered(const QString& name)
{
    for (const TransportKind& kind : registered())
        if (kind.name == name)
            return true;
    return false;
}

std::unique_ptr<SerialTransport> createTransport(const QString& device)
{
    const auto& kinds = registered();
    for (auto it = kinds.rbegin(); it != kinds.rend(); ++it)
        if (it->serves(device))
            return it->create();
    if (isModbusTcpPort(device))
        return createModbusTcpTransport();
    if (isNetworkPort(device))
        return createTcpTransport();
    return createSerialTransport();
}

bool SerialTransport::writeFrame(const QByteArray& frame)
{
    bool written = true;
    for (char byte : frame)
        written = writeByte(static_cast<uint8_t>(byte)) && written;
    return written;
}
