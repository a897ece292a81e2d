// The transport factory: which transport a port's device gets.
#include "link/comport.h"
#include "link/exchange_engine.h"
#include "link/transport.h"
#include "model/config_image.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// A transport that only names itself.
class NamedTransport : public SerialTransport {
public:
    explicit NamedTransport(QString name) : name_(std::move(name)) {}
    bool open(const QString&, int, QString&) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool writeFrame(const QByteArray& frame) override
    {
        writes.push_back(frame);
        return open_;
    }
    QString describe(const QString& device) const override { return name_ + QLatin1Char(':') + device; }

    inline static std::vector<QByteArray> writes;  // every write of every such transport

private:
    QString name_;
    bool open_ = false;
};

// Names the transport for devices starting with `prefix`, the system's otherwise.
TransportFactory naming(const QString& name, const QString& prefix)
{
    return [name, prefix](const QString& device) -> std::unique_ptr<SerialTransport> {
        if (device.startsWith(prefix))
            return std::make_unique<NamedTransport>(name);
        return createTransport(device);
    };
}

// What `port` opened on port 3 when COM3 leads to `device`.
QString opened(TComPort& port, const QString& device)
{
    port.setPortPaths({{QStringLiteral("COM3"), device}});
    port.open(2, 9600);
    const QString described = port.device();
    port.close();
    return described;
}

TEST(TransportFactory, TheSystemsTransportFollowsTheDevice)
{
    EXPECT_EQ(createTransport(QStringLiteral("tcp://127.0.0.1:1"))->describe(QStringLiteral("tcp://127.0.0.1:1")),
              QStringLiteral("tcp://127.0.0.1:1"));
    TComPort port;  // no factory handed in: the system's
    EXPECT_EQ(opened(port, QStringLiteral("x:/dev/ttyUSB7")), QStringLiteral("x:/dev/ttyUSB7"));
}

TEST(TransportFactory, TheComPortOpensWhatItsFactoryGives)
{
    TComPort port;
    TComPort other;  // each port has its own factory
    port.setTransportFactory(naming(QStringLiteral("a"), QStringLiteral("x:")));
    other.setTransportFactory(naming(QStringLiteral("b"), QStringLiteral("")));

    const struct {
        const char* name;
        TComPort* port;
        const char* device;
        const char* expected;
    } cases[] = {
        {"served by the factory", &port, "x:/dev/ttyUSB7", "a:x:/dev/ttyUSB7"},
        {"the system's for others", &port, "y:1", "y:1"},
        {"another port's factory", &other, "x:/dev/ttyUSB7", "b:x:/dev/ttyUSB7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opened(*c.port, QString::fromLatin1(c.device)), QString::fromLatin1(c.expected)) << c.name;

    port.setPortPaths({{QStringLiteral("COM3"), QStringLiteral("x:9")}});
    ASSERT_TRUE(port.open(2, 9600)) << port.lastError().toStdString();
    EXPECT_TRUE(port.writeFrame({0x01, 0x02}));

    port.setTransportFactory({});  // back to the system's from the next open
    EXPECT_EQ(opened(port, QStringLiteral("x:9")), QStringLiteral("x:9"));
}

// A request reaches the transport as one whole frame in one write, for reads, writes
// and commands alike.
TEST(TransportFactory, AFrameGoesOutInOneWrite)
{
    TComPort port;
    port.setTransportFactory(naming(QStringLiteral("all"), QString()));
    ASSERT_TRUE(port.open(0, 9600));
    NamedTransport::writes.clear();
    const std::vector<uint8_t> read = readRequestFrame(1, 4, 8);
    const uint16_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> write = writeRequestFrame(1, 4, words, 8);
    ASSERT_TRUE(port.writeFrame(read));
    ASSERT_TRUE(port.writeFrame(write));
    ASSERT_EQ(NamedTransport::writes.size(), 2u);
    EXPECT_EQ(NamedTransport::writes[0], QByteArray(reinterpret_cast<const char*>(read.data()), 8));
    EXPECT_EQ(NamedTransport::writes[1], QByteArray(reinterpret_cast<const char*>(write.data()), 25));

    // The engine's requests too: a Start is one write of its 11 bytes.
    port.close();
    NamedTransport::writes.clear();
    ExchangeEngine engine;
    engine.setTransportFactory(naming(QStringLiteral("all"), QString()));
    ConfigImage image;
    ExchangeJob job;
    job.settings.pacing.responseTimeoutMs = 10;
    job.settings.pacing.repetitions = 0;
    ASSERT_TRUE(engine.start(emStart, job, image));
    QElapsedTimer clock;
    clock.start();
    while (!engine.isIdle() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(NamedTransport::writes.size(), 1u);
    const uint16_t word = commandWord(0, 0, emStart);
    const std::vector<uint8_t> start = writeRequestFrame(job.settings.deviceAddress, commandRegister, &word, 1);
    EXPECT_EQ(NamedTransport::writes[0], QByteArray(reinterpret_cast<const char*>(start.data()), 11));
}

}  // namespace
