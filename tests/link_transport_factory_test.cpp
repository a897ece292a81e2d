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

TransportKind kind(const QString& name, const QString& prefix)
{
    return {name, [prefix](const QString& device) { return device.startsWith(prefix); },
            [name] { return std::make_unique<NamedTransport>(name); }};
}

QString chosen(const QString& device)
{
    return createTransport(device)->describe(device);
}

class TransportFactory : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char* name : {"a", "b", "all"})
            unregisterTransport(QString::fromLatin1(name));
    }
};

TEST_F(TransportFactory, TheLatestKindThatServesTheDeviceIsChosen)
{
    registerTransport(kind("a", "x:"));
    registerTransport(kind("b", "x:1"));
    registerTransport(kind("a", "y:"));  // replaces the first "a"

    const struct {
        const char* device;
        const char* expected;
    } cases[] = {
        {"x:1", "b:x:1"},
        {"x:2", "x:2"},  // "a" no longer serves x:, the serial line does
        {"y:2", "a:y:2"},
        {"tcp://127.0.0.1:1", "tcp://127.0.0.1:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chosen(QString::fromLatin1(c.device)), QString::fromLatin1(c.expected)) << c.device;

    unregisterTransport(QStringLiteral("b"));
    EXPECT_EQ(chosen(QStringLiteral("x:1")), QStringLiteral("x:1"));
    EXPECT_FALSE(transportRegistered(QStringLiteral("b")));
    EXPECT_TRUE(transportRegistered(QStringLiteral("a")));
}

TEST_F(TransportFactory, TheComPortOpensWhatTheFactoryGives)
{
    registerTransport(kind("all", ""));
    TComPort port;
    port.setPortPaths({{QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB7")}});
    ASSERT_TRUE(port.open(2, 9600)) << port.lastError().toStdString();
    EXPECT_EQ(port.device(), QStringLiteral("all:/dev/ttyUSB7"));
    EXPECT_TRUE(port.writeFrame({0x01, 0x02}));
}

// A request reaches the transport as one whole frame in one write, for reads, writes
// and commands alike.
TEST_F(TransportFactory, AFrameGoesOutInOneWrite)
{
    registerTransport(kind("all", ""));
    TComPort port;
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
