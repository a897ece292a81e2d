// Every line the port can reach passes the same cases: open and close, a
// request and its reply, a reply in pieces, a peer that goes away, a busy port
// and a missing one. The lines: a pseudo-terminal, a serial device server and a
// Modbus TCP gateway (ramvel_sim as the peer), the in-process simulated terminal, and on Windows
// a COM port, which wine maps to a pseudo-terminal with ramvel_sim on it.
//
// The COM lines come from the environment (the CTest fixture com_peers, with
// tests/support/com_peers.sh, sets them up under wine):
//   VINTARO_TEST_COM=LINE,VANISHING  LINE: a port whose peer serves terminal 1, and
//                                    terminal 2 that replies in two pieces 100 ms apart;
//                                    VANISHING: a port whose peer hangs up at its tenth request
//   VINTARO_TEST_COM_MISSING         a port name that leads nowhere (default COM199)
#include "link/comport.h"
#include "link/exchange_engine.h"
#include "link/exchange_report.h"
#include "link/port_list.h"
#include "modbus/modbus.h"
#include "simport/sim_transport.h"
#include "tests/link_fake_host.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include "tests/support/sim_process.h"

#include <QTcpServer>
#else
#include <windows.h>
#endif

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// COM1 leading to `device`, as the port layer names it: a device server by its address,
// a Windows port beyond the nine names by that name, a serial device by name and device.
QString reportedPort(const QString& device)
{
    const bool ownName = isNetworkPort(device) || (device.startsWith(QLatin1String("COM")) && device.mid(3).toInt() > 0);
    return ownName ? device : QStringLiteral("COM1 (") + device + u')';
}


// The options that make a peer line: terminal 1 replies whole, terminal 2 in two pieces.
const std::vector<std::string> peerOptions = {"--address", "1", "--and", "--address", "2", "--fault-split", "100:1"};
// The vanishing peer answers the first blocks of a Read all, then hangs up.
constexpr int vanishingAtTransaction = 10;
const std::vector<std::string> vanishingOptions = {"--fault-hang-up", "@10"};
constexpr int wholeAddress = 1;
constexpr int piecesAddress = 2;
constexpr int splitGapMs = 100;

// One kind of line with its peer.
class Line {
public:
    virtual ~Line() = default;
    // Starts the peer; false with the reason when this line cannot be had here.
    virtual bool start(std::string& why) = 0;
    virtual QString device() const = 0;
    // What makes the port's transport (empty: the system's).
    virtual TransportFactory transports() const { return {}; }
    // Whether a peer can answer in pieces.
    virtual bool hasPieces() const { return true; }
    // Whether the transport joins the pieces of a frame before it hands them up.
    virtual bool joinsPieces() const { return false; }
    // Whether an open port is held exclusively; `why` says why not.
    virtual bool exclusive(std::string& why) const
    {
        why = "a second open is no fault here";
        return false;
    }
    // A line whose peer hangs up at its tenth request; empty when the kind has none.
    virtual QString startVanishing(std::string& why) = 0;
    // A device that leads nowhere and what the failure says; empty when the kind has none.
    virtual QString missingDevice() = 0;
    virtual QString missingReason() const = 0;
};

#ifndef Q_OS_WIN
// ramvel_sim on a pseudo-terminal, or listening on TCP as a serial device server or a
// Modbus TCP gateway.
enum class SimLineKind { pty, deviceServer, gateway };

class SimLine : public Line {
public:
    explicit SimLine(SimLineKind kind) : kind_(kind), tcp_(kind != SimLineKind::pty) {}

    bool start(std::string& why) override
    {
        if (!peer_.start(options(peerOptions))) {
            why = peer_.error();
            return false;
        }
        return true;
    }
    QString device() const override { return deviceOf(peer_); }
    bool exclusive(std::string& why) const override
    {
        why = "a device server lets the next client wait";
        return !tcp_;
    }
    QString startVanishing(std::string& why) override
    {
        if (!vanishing_.start(options(vanishingOptions))) {
            why = vanishing_.error();
            return QString();
        }
        return deviceOf(vanishing_);
    }
    QString missingDevice() override
    {
        if (!tcp_)
            return dir_.filePath(QStringLiteral("no-such-tty"));
        // A port nobody listens on: taken from the system, then given back.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return QString();
        return networkPortDevice(QStringLiteral("127.0.0.1"), probe.serverPort(),
                                 kind_ == SimLineKind::gateway ? NetworkProtocol::modbusTcp
                                                               : NetworkProtocol::rtuOverTcp);
    }
    bool joinsPieces() const override { return kind_ == SimLineKind::gateway; }
    QString missingReason() const override
    {
        return tcp_ ? QStringLiteral("Connection refused") : QStringLiteral("No such file or directory");
    }

private:
    std::vector<std::string> options(std::vector<std::string> o) const
    {
        if (tcp_)
            o.insert(o.begin(), {kind_ == SimLineKind::gateway ? "--modbus-tcp" : "--tcp", "0"});
        return o;
    }
    QString deviceOf(const SimProcess& sim) const
    {
        return QString::fromStdString(tcp_ ? sim.devicePath() : sim.linkPath());
    }

    SimLineKind kind_;
    bool tcp_;
    SimProcess peer_;
    SimProcess vanishing_;
    QTemporaryDir dir_;
};
#endif

// The in-process simulated terminal: terminal 1, replies whole, never goes away.
class SimulatedLine : public Line {
public:
    bool start(std::string&) override { return true; }
    QString device() const override { return QStringLiteral("COM1"); }
    TransportFactory transports() const override { return simulatedTransports(); }
    bool hasPieces() const override { return false; }
    QString startVanishing(std::string&) override { return QString(); }
    QString missingDevice() override { return QString(); }
    QString missingReason() const override { return QString(); }
};

#ifdef Q_OS_WIN
// A COM port whose peer the environment names (see the top of this file).
class ComLine : public Line {
public:
    bool start(std::string& why) override
    {
        device_ = comPorts().value(0);
        if (device_.isEmpty())
            why = "VINTARO_TEST_COM names no port: tests/support/com_peers.sh links one to a simulator";
        return !device_.isEmpty();
    }
    QString device() const override { return device_; }
    bool exclusive(std::string& why) const override
    {
        // Windows refuses a second open of a COM port; wine opens the device again.
        const auto ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll && GetProcAddress(ntdll, "wine_get_version")) {
            why = "wine does not hold a COM port exclusively (Windows does)";
            return false;
        }
        return true;
    }
    QString startVanishing(std::string& why) override
    {
        const QString device = comPorts().value(1);
        if (device.isEmpty())
            why = "VINTARO_TEST_COM names no second port";
        return device;
    }
    QString missingDevice() override
    {
        const QString device = qEnvironmentVariable("VINTARO_TEST_COM_MISSING");
        return device.isEmpty() ? QStringLiteral("COM199") : device;
    }
    QString missingReason() const override { return QStringLiteral("No such file or directory"); }

private:
    static QStringList comPorts() { return qEnvironmentVariable("VINTARO_TEST_COM").split(u',', Qt::SkipEmptyParts); }

    QString device_;
};
#endif

struct LineKind {
    const char* name;
    std::function<std::unique_ptr<Line>()> make;
};

void PrintTo(const LineKind& kind, std::ostream* out)
{
    *out << kind.name;
}

const LineKind lineKinds[] = {
#ifndef Q_OS_WIN
    {"PseudoTerminal", [] { return std::make_unique<SimLine>(SimLineKind::pty); }},
    {"DeviceServer", [] { return std::make_unique<SimLine>(SimLineKind::deviceServer); }},
    {"ModbusTcpGateway", [] { return std::make_unique<SimLine>(SimLineKind::gateway); }},
#else
    {"ComPort", [] { return std::make_unique<ComLine>(); }},
#endif
    {"Simulated", [] { return std::make_unique<SimulatedLine>(); }},
};

// A port opened on `device` behind COM1, collecting what arrives with the time it came.
struct OpenPort {
    TComPort port;
    std::vector<uint8_t> got;
    std::vector<qint64> at;  // ms since the request, per byte
    QElapsedTimer clock;

    explicit OpenPort(const QString& device, TransportFactory transports = {})
    {
        port.setPortPaths({{QStringLiteral("COM1"), device}});
        port.setTransportFactory(std::move(transports));
        QObject::connect(&port, &TComPort::bytesReceived, [this](const QByteArray& bytes) {
            for (const char b : bytes) {
                got.push_back(static_cast<uint8_t>(b));
                at.push_back(clock.elapsed());
            }
        });
    }
    bool open() { return port.open(0, 9600); }

    // Sends a read of registers 4..11 to `address` and waits for the whole reply.
    bool exchange(int address)
    {
        got.clear();
        at.clear();
        clock.start();
        if (!port.writeFrame(readRequestFrame(address, 4, 8)))
            return false;
        return waitUntil([&] { return got.size() >= replyLength; }, 5000);
    }

    static constexpr std::size_t replyLength = 5 + 2 * 8;
};

class Transport : public testing::TestWithParam<LineKind> {
protected:
    void SetUp() override
    {
        line = GetParam().make();
        std::string why;
        if (!line->start(why))
            GTEST_SKIP() << why;
    }

    // A valid reply of `address` to the read of 8 registers, and nothing after it.
    static void expectReply(const std::vector<uint8_t>& reply, int address)
    {
        ASSERT_EQ(reply.size(), OpenPort::replyLength);
        EXPECT_EQ(reply[0], address);
        EXPECT_EQ(reply[1], 3);
        EXPECT_EQ(reply[2], 16);
        EXPECT_EQ(crc16(reply.data(), reply.size()), 0);
    }

    std::unique_ptr<Line> line;
};

}  // namespace

TEST_P(Transport, OpensExchangesAndClosesToOpenAgain)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OpenPort p(line->device(), line->transports());
        ASSERT_TRUE(p.open()) << p.port.lastError().toStdString();
        EXPECT_TRUE(p.port.isOpen());
        ASSERT_TRUE(p.exchange(wholeAddress)) << p.got.size() << " bytes";
        expectReply(p.got, wholeAddress);
        QTest::qWait(50);
        EXPECT_EQ(p.got.size(), OpenPort::replyLength) << "bytes after the reply";
        // A second request on the same opening.
        ASSERT_TRUE(p.exchange(wholeAddress)) << p.got.size() << " bytes";
        expectReply(p.got, wholeAddress);
        p.port.close();
        EXPECT_FALSE(p.port.isOpen());
        EXPECT_FALSE(p.port.writeFrame({0x01}));
    }
}

TEST_P(Transport, ReplyInPiecesArrivesWholeAndInOrder)
{
    if (!line->hasPieces())
        GTEST_SKIP() << GetParam().name << " answers in one piece";
    OpenPort p(line->device(), line->transports());
    ASSERT_TRUE(p.open()) << p.port.lastError().toStdString();
    ASSERT_TRUE(p.exchange(piecesAddress)) << p.got.size() << " bytes";
    expectReply(p.got, piecesAddress);
    // The peer did send two pieces: the second came after the gap. A transport that
    // joins them hands up the whole frame at once, after the gap.
    qint64 widest = 0;
    for (std::size_t i = 1; i < p.at.size(); ++i)
        widest = std::max(widest, p.at[i] - p.at[i - 1]);
    if (line->joinsPieces()) {
        EXPECT_LT(widest, splitGapMs / 2);  // one hand-over; a loaded machine may stretch it a little
        EXPECT_GE(p.at.front(), splitGapMs / 2);
    } else {
        EXPECT_GE(widest, splitGapMs / 2);
    }
}

TEST_P(Transport, PeerGoneDuringTransferEndsItWithALostLineNamingThePort)
{
    std::string why;
    const QString device = line->startVanishing(why);
    if (device.isEmpty())
        GTEST_SKIP() << (why.empty() ? std::string(GetParam().name) + "'s peer never goes away" : why);
    FakeHost host;
    host.settings.portPaths.insert(QStringLiteral("COM1"), device);
    ExchangeEngine engine;
    engine.setTransportFactory(line->transports());
    host.follow(engine);
    QSignalSpy lost(&engine.comPort(), &TComPort::lineLost);
    QSignalSpy finished(&engine, &ExchangeEngine::finished);

    host.start(engine, emReadAll);
    ASSERT_EQ(engine.exchangeMode(), emReadAll);
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }, 20000)) << "the exchange hangs";
    // The peer answered blocks before it went away.
    ASSERT_FALSE(host.progress.isEmpty());
    EXPECT_GE(host.progress.last(), vanishingAtTransaction - 1);
    EXPECT_FALSE(host.results.last().success());
    EXPECT_TRUE(engine.isIdle());
    EXPECT_FALSE(engine.comPort().isOpen());
    EXPECT_EQ(engine.state(), EngineState::idle);

    // The port reported the loss once, naming itself, and the log says so.
    ASSERT_EQ(lost.count(), 1);
    const QString reason = lost.first().first().toString();
    if (qEnvironmentVariableIsSet("LINK_TEST_TRACE"))
        qInfo().noquote() << reason;
    EXPECT_TRUE(reason.startsWith(reportedPort(device) + QStringLiteral(": line lost: ")))
        << reason.toStdString();
    // One notice: the line was lost, naming the port and why; no repetitions into the lost line.
    ASSERT_EQ(host.failures, QList<ExchangeFailure>{ExchangeFailure::lineLost}) << host.texts().join('\n').toStdString();
    const QString lossReason = reason.mid(reason.indexOf(QStringLiteral("line lost: ")) + 11);
    EXPECT_FALSE(lossReason.isEmpty());
    EXPECT_EQ(host.toldTexts[0], lineLostText(portLabel(QStringLiteral("COM1"), device), lossReason));
    EXPECT_TRUE(host.retryLines().filter(QStringLiteral("Повтор")).isEmpty()) << host.texts().join('\n').toStdString();
    EXPECT_EQ(engine.lastResult().failure, ExchangeFailure::lineLost);
}

TEST_P(Transport, OpenPortIsBusyForASecondOne)
{
    std::string why;
    if (!line->exclusive(why))
        GTEST_SKIP() << why;
    OpenPort first(line->device(), line->transports());
    ASSERT_TRUE(first.open()) << first.port.lastError().toStdString();
    {
        OpenPort second(line->device(), line->transports());
        EXPECT_FALSE(second.open());
        const QString reason = second.port.lastError();
        EXPECT_TRUE(reason.contains(line->device())) << reason.toStdString();
        EXPECT_TRUE(reason.contains(portBusyReason)) << reason.toStdString();
        EXPECT_FALSE(reason.contains(QStringLiteral("dialout"))) << reason.toStdString();
    }
    // The refused second one took nothing from the first.
    ASSERT_TRUE(first.exchange(wholeAddress)) << first.got.size() << " bytes";
    expectReply(first.got, wholeAddress);
    first.port.close();
    // Released: now a second one may.
    OpenPort second(line->device(), line->transports());
    EXPECT_TRUE(second.open()) << second.port.lastError().toStdString();
}

TEST_P(Transport, MissingPortCannotBeOpened)
{
    const QString device = line->missingDevice();
    if (device.isEmpty())
        GTEST_SKIP() << GetParam().name << " has no port that can be missing";
    OpenPort p(device);
    EXPECT_FALSE(p.open());
    EXPECT_FALSE(p.port.isOpen());
    const QString reason = p.port.lastError();
    if (qEnvironmentVariableIsSet("LINK_TEST_TRACE"))
        qInfo().noquote() << reason;
    EXPECT_TRUE(reason.startsWith(reportedPort(device) + QStringLiteral(": "))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(line->missingReason(), Qt::CaseInsensitive)) << reason.toStdString();
    EXPECT_FALSE(reason.contains(QStringLiteral("dialout"))) << reason.toStdString();
    EXPECT_FALSE(reason.contains(QStringLiteral("busy"))) << reason.toStdString();
    EXPECT_FALSE(p.port.writeFrame({0x01}));
}

INSTANTIATE_TEST_SUITE_P(Lines, Transport, testing::ValuesIn(lineKinds),
                         [](const testing::TestParamInfo<LineKind>& info) { return std::string(info.param.name); });
