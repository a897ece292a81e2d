// The transport factory: which transport a port's device gets.
#include "link/comport.h"
#include "link/transport.h"

#include <gtest/gtest.h>

namespace {

// A transport that only names itself.
class NamedTransport : public SerialTransport {
public:
    explicit NamedTransport(QString name) : name_(std::move(name)) {}
    bool open(const QString&, int, QString&) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool writeByte(uint8_t) override { return open_; }
    QString describe(const QString& device) const override { return name_ + QLatin1Char(':') + device; }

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
    EXPECT_TRUE(port.putByte(0x01));
}

}  // namespace
