// TEMPORARY (branch i22w only): a placeholder so that the Windows build links
// before the Win32 serial transport (branch i22s) is merged; that merge
// replaces this file. Every open fails with the reason below.
#include "link/serial_transport.h"

namespace {

class UnavailableSerialTransport : public SerialTransport {
public:
    bool open(const QString&, int, QString& reason) override
    {
        reason = QStringLiteral("no serial transport in this build");
        return false;
    }
    void close() override {}
    bool isOpen() const override { return false; }
    bool writeByte(uint8_t) override { return false; }
};

}  // namespace

std::unique_ptr<SerialTransport> createSerialTransport()
{
    return std::make_unique<UnavailableSerialTransport>();
}
