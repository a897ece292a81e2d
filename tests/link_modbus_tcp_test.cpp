// A Modbus TCP gateway as the port: the engine's operations through ramvel_sim
// --modbus-tcp and through pymodbus's Modbus TCP server (an independent peer), the
// gateway's exceptions, a late reply that never counts, a lost connection; and the
// capture of the frames exchanged, read back by tshark.
#include "files/config_file.h"
#include "link/exchange_engine.h"
#include "link/port_list.h"
#include "modbus/mbap.h"
#include "tests/link_fake_host.h"
#include "tests/support/sim_process.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

class EngineThroughGateway : public testing::Test {
protected:
    EngineThroughGateway() { host.follow(engine); }

    void startGateway(std::vector<std::string> options)
    {
        options.insert(options.begin(), {"--modbus-tcp", "0"});
        ASSERT_TRUE(sim.start(options)) << sim.error();
        device = QString::fromStdString(sim.devicePath());
        ASSERT_TRUE(device.startsWith(QStringLiteral("mbtcp://127.0.0.1:"))) << sim.devicePath();
        host.settings.portPaths.insert(QStringLiteral("COM1"), device);
    }

    bool run(ExchangeMode mode) { return runToEnd(host, engine, mode); }
    std::string log() const { return host.texts().join('\n').toStdString(); }

    FakeHost host;
    ExchangeEngine engine;
    SimProcess sim;
    QString device;
};

}  // namespace

TEST_F(EngineThroughGateway, ReadWriteAndStartGoThroughTheGateway)
{
    const ConfigImage terminal = randomImage(34);
    const std::string loadFile = sim.path("terminal.vkf");
    const std::string saveFile = sim.path("saved.vkf");
    const std::string commandsFile = sim.path("commands");
    ASSERT_TRUE(saveConfigFile(loadFile, terminal));
    startGateway({"--address", "7", "--load", loadFile, "--save", saveFile, "--commands", commandsFile});
    host.settings.deviceAddress = 7;

    ASSERT_TRUE(run(emReadAll)) << log();
    EXPECT_EQ(host.image, terminal);

    const ConfigImage written = randomImage(3434);
    host.image = written;
    ASSERT_TRUE(run(emWriteAll)) << log();
    ConfigImage saved;
    ASSERT_EQ(loadConfigFile(saveFile, saved), LoadResult::read);
    EXPECT_EQ(saved, written);

    host.tab = ekCounter;
    host.row = 1;
    ASSERT_TRUE(run(emStart)) << log();
    std::ifstream commands(commandsFile);
    std::string line;
    ASSERT_TRUE(std::getline(commands, line));
    EXPECT_EQ(line, "31 2");
    EXPECT_FALSE(engine.comPort().isOpen());
}

// Every reply of an all-zero program looks like the one before; through a gateway the
// transaction id tells them apart, so no block is read twice.
TEST_F(EngineThroughGateway, MatchedRepliesNeedNoConfirmationReads)
{
    startGateway({});
    host.image = randomImage(1);
    Capture capture;
    ASSERT_TRUE(run(emReadAll)) << log();
    EXPECT_EQ(host.image, ConfigImage());
    EXPECT_EQ(host.requests().size(), exchangeBlockCount) << log();
    EXPECT_EQ(capture.count(FrameDirection::sent), exchangeBlockCount);
    EXPECT_EQ(capture.count(FrameDirection::received), exchangeBlockCount);
    EXPECT_EQ(capture.count(FrameVerdict::accepted), exchangeBlockCount);
}

// A try without a reply: the gateway drops a late reply to it itself, so the repetition
// waits only for the response timeout and a quiet line, not the late-reply horizon.
TEST_F(EngineThroughGateway, RepetitionNeedsNoLateReplyHorizon)
{
    const ConfigImage terminal = randomImage(36);
    const std::string loadFile = sim.path("terminal.vkf");
    ASSERT_TRUE(saveConfigFile(loadFile, terminal));
    startGateway({"--load", loadFile, "--fault-no-reply", "@3"});
    Capture capture;
    ASSERT_TRUE(run(emReadAll)) << log();
    EXPECT_EQ(host.image, terminal);
    EXPECT_EQ(host.retryLines().size(), 1) << log();
    std::vector<long long> sent;
    for (const CapturedFrame& f : capture.recorder.frames())
        if (f.direction == FrameDirection::sent)
            sent.push_back(f.timeUs);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(exchangeBlockCount + 1)) << log();
    // 100 ms of timeout and 50 ms of quiet; the horizon would be 1.5 s.
    const long long gapMs = (sent[3] - sent[2]) / 1000;
    EXPECT_GE(gapMs, host.settings.pacing.responseTimeoutMs);
    EXPECT_LT(gapMs, lateReplyHorizonFloorMs - 500);
}

// A reply that comes after the request was repeated carries the old transaction id:
// it is dropped, and the repeated request's own reply is the one that counts.
TEST_F(EngineThroughGateway, LateReplyIsDroppedAndNeverData)
{
    const ConfigImage terminal = randomImage(35);
    const std::string loadFile = sim.path("terminal.vkf");
    ASSERT_TRUE(saveConfigFile(loadFile, terminal));
    startGateway({"--load", loadFile, "--fault-late", "1500:@3,9"});
    Capture capture;
    QSignalSpy dropped(&engine.comPort(), &TComPort::frameDropped);
    ASSERT_TRUE(run(emReadAll)) << log();
    EXPECT_EQ(host.image, terminal);
    EXPECT_EQ(host.retryLines().size(), 2) << log();
    EXPECT_EQ(dropped.count(), 2);
    EXPECT_EQ(capture.count(FrameVerdict::late), 2);
    EXPECT_EQ(capture.count(FrameVerdict::repeated), 2);
}

TEST_F(EngineThroughGateway, GatewayExceptionsHaveTheirOwnTextsAndEnd)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int address;
        QString failure;
    };
    const Case cases[] = {
        {"no terminal behind the unit id", {}, 9, QStringLiteral("Ошибка: шлюз: терминал 9 не ответил.")},
        {"the terminal gave no reply", {"--fault-no-reply", "1"}, 1,
         QStringLiteral("Ошибка: шлюз: терминал 1 не ответил.")},
        {"a damaged reply on the line", {"--fault-bad-crc", "1"}, 1,
         QStringLiteral("Ошибка: шлюз: терминал 1 не ответил.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess gateway;
        std::vector<std::string> options{"--modbus-tcp", "0"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(gateway.start(options)) << gateway.error();
        host.settings.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(gateway.devicePath()));
        host.settings.deviceAddress = c.address;
        // The gateway's own wait (50 ms) well inside the window, also on a loaded machine.
        host.settings.pacing.responseTimeoutMs = 400;
        host.log.clear();
        EXPECT_FALSE(run(emReadAll));
        EXPECT_EQ(engine.lastResult().refusal(), exceptionGatewayTarget) << log();
        EXPECT_EQ(engine.lastResult().failureText, c.failure) << log();
        // The request and its three repetitions, then the end.
        EXPECT_EQ(host.requests().size(), 4) << log();
    }
}

TEST_F(EngineThroughGateway, LostConnectionNamesTheGateway)
{
    startGateway({"--fault-hang-up", "@5"});
    EXPECT_FALSE(run(emReadAll));
    ASSERT_EQ(host.failures, QList<ExchangeFailure>{ExchangeFailure::lineLost}) << log();
    EXPECT_EQ(host.toldTexts[0], lineLostText(portLabel(QStringLiteral("COM1"), device), QStringLiteral("шлюз закрыл соединение")));
    EXPECT_EQ(engine.lastResult().failure, ExchangeFailure::lineLost);
}

TEST_F(EngineThroughGateway, UnreachableGatewayIsAPortThatCannotBeOpened)
{
    device = networkPortDevice(QStringLiteral("127.0.0.1"), freeTcpPort(), NetworkProtocol::modbusTcp);
    host.settings.portPaths.insert(QStringLiteral("COM1"), device);
    EXPECT_FALSE(run(emReadAll));
    ASSERT_EQ(host.failures, QList<ExchangeFailure>{ExchangeFailure::portNotOpened});
    // A gateway is named by its address, as the user gave it.
    EXPECT_TRUE(host.log[0].text.startsWith(QStringLiteral("Can not open ") + device + u':')) << log();
}

// pymodbus's Modbus TCP server, which shares no code with ours.
TEST(EngineThroughPymodbus, ReadAndWriteAll)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import pymodbus.server")}) != 0)
        GTEST_SKIP() << "pymodbus is not installed (Debian python3-pymodbus; scripts/setup installs it)";
    QTemporaryDir dir;
    const ConfigImage terminal = randomImage(36);
    const QString program = dir.filePath(QStringLiteral("program.vkf"));
    ASSERT_TRUE(saveConfigFile(program.toStdString(), terminal));
    const quint16 port = freeTcpPort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(python, {QStringLiteral(SOURCE_DIR "/tests/support/pymodbus_tcp_server.py"), QString::number(port),
                          QStringLiteral("5"), program});
    ASSERT_TRUE(server.waitForStarted());
    // Up once it takes a connection.
    ASSERT_TRUE(waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    }, 15000));

    FakeHost host;
    ExchangeEngine engine;
    host.follow(engine);
    host.settings.deviceAddress = 5;
    host.settings.portPaths.insert(QStringLiteral("COM1"),
                                   networkPortDevice(QStringLiteral("127.0.0.1"), port, NetworkProtocol::modbusTcp));
    ASSERT_TRUE(runToEnd(host, engine, emReadAll)) << host.texts().join('\n').toStdString();
    EXPECT_EQ(host.image, terminal);

    const ConfigImage written = randomImage(3636);
    host.image = written;
    ASSERT_TRUE(runToEnd(host, engine, emWriteAll)) << host.texts().join('\n').toStdString();
    host.image = ConfigImage();
    ASSERT_TRUE(runToEnd(host, engine, emReadAll)) << host.texts().join('\n').toStdString();
    EXPECT_EQ(host.image, written);
    server.kill();
    server.waitForFinished();
}

namespace {

// tshark's view of a capture: one row per packet of the fields asked for.
QList<QStringList> tsharkFields(const QString& file, const QStringList& fields)
{
    QStringList args{QStringLiteral("-r"), file, QStringLiteral("-T"), QStringLiteral("fields"),
                     QStringLiteral("-E"), QStringLiteral("separator=|")};
    for (const QString& f : fields)
        args << QStringLiteral("-e") << f;
    QProcess tshark;
    tshark.start(QStringLiteral("tshark"), args);
    tshark.waitForFinished(60000);
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(tshark.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        rows << line.split(u'|');
    return rows;
}

}  // namespace

// A Read all with a repetition, over an RTU line and through a gateway, saved as pcapng:
// tshark decodes every frame as Modbus with its direction, time and verdict.
TEST(CaptureReadBack, TsharkDecodesEveryFrame)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        GTEST_SKIP() << "tshark is not installed (Debian tshark; scripts/setup installs it)";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        QString protocol;  // tshark's name of the Modbus layer below "modbus"
        QString lateVerdict;
    };
    // 41 blocks, the fourth request twice; on the RTU line the repetition waits out the
    // late-reply horizon, through the gateway the transaction id drops the late reply.
    const Case cases[] = {
        {"RTU line", {"--fault-no-reply", "@4"}, QStringLiteral("mbrtu"), {}},
        {"Modbus TCP gateway", {"--modbus-tcp", "0", "--fault-late", "300:@4"}, QStringLiteral("mbtcp"),
         QStringLiteral("late")},
    };
    const int requests = exchangeBlockCount + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim;
        std::vector<std::string> options = c.options;
        const ConfigImage terminal = randomImage(37);
        ASSERT_TRUE(saveConfigFile(sim.path("t.vkf"), terminal));
        options.insert(options.end(), {"--load", sim.path("t.vkf")});
        ASSERT_TRUE(sim.start(options)) << sim.error();
        FakeHost host;
        ExchangeEngine engine;
        host.follow(engine);
        host.settings.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(
            sim.devicePath().rfind("mbtcp://", 0) == 0 ? sim.devicePath() : sim.linkPath()));
        const long long before = captureClockUs();
        Capture capture;
        ASSERT_TRUE(runToEnd(host, engine, emReadAll)) << host.texts().join('\n').toStdString();
        EXPECT_EQ(host.image, terminal);
        const std::vector<CapturedFrame> frames = capture.recorder.frames();
        const QString file = QString::fromStdString(sim.path("capture.pcapng"));
        QString reason;
        ASSERT_TRUE(capture.recorder.save(file, reason)) << reason.toStdString();

        // A reply to every request but the unanswered one.
        const QList<QStringList> rows = tsharkFields(
            file, {QStringLiteral("frame.p2p_dir"), QStringLiteral("frame.time_epoch"), QStringLiteral("frame.protocols"),
                   QStringLiteral("modbus.func_code"), QStringLiteral("frame.comment")});
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(frames.size()));
        ASSERT_EQ(rows.size(), 2 * requests - (c.lateVerdict.isEmpty() ? 1 : 0));
        int sent = 0, repeated = 0, late = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QStringList& row = rows[i];
            ASSERT_EQ(row.size(), 5);
            const bool outbound = frames[static_cast<std::size_t>(i)].direction == FrameDirection::sent;
            EXPECT_EQ(row[0], outbound ? QStringLiteral("0") : QStringLiteral("1")) << i;
            sent += outbound;
            // The time to the microsecond, as recorded.
            EXPECT_EQ(qRound64(row[1].toDouble() * 1e6) / 10, frames[static_cast<std::size_t>(i)].timeUs / 10) << i;
            EXPECT_GE(frames[static_cast<std::size_t>(i)].timeUs, before);
            EXPECT_TRUE(row[2].endsWith(c.protocol + QStringLiteral(":modbus"))) << row[2].toStdString();
            EXPECT_EQ(row[3], QStringLiteral("3")) << i;
            repeated += row[4] == QStringLiteral("repeated");
            late += row[4].startsWith(QStringLiteral("late"));
        }
        EXPECT_EQ(sent, requests);
        EXPECT_EQ(repeated, 1);
        EXPECT_EQ(late, c.lateVerdict.isEmpty() ? 0 : 1);
    }
}
