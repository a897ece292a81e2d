// A serial device server over TCP: the engine's operations against
// ramvel_sim --tcp on 127.0.0.1 and a connection refused (a connection dropped
// mid-transfer is a case of link_transport_test.cpp).
#include "files/config_file.h"
#include "link/exchange_engine.h"
#include "link/port_list.h"
#include "tests/link_fake_host.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_files.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>


namespace {

// Ties an engine, its host and a simulator process together for one test. Members are destroyed in
// reverse order, so the server goes first, then the engine, and the host that follows the engine
// outlives it.
class EngineOverTcp : public testing::Test {
protected:
    // Port 0 asks the system for a free port, so the real address is known only after the start
    // and is then entered as the device of COM1. An ASSERT in here leaves only this helper: the
    // calling test goes on.
    void startServer(std::vector<std::string> options)
    {
        options.insert(options.begin(), {"--tcp", "0"});
        ASSERT_TRUE(sim.start(options)) << sim.error();
        device = QString::fromStdString(sim.devicePath());
        ASSERT_TRUE(device.startsWith(QStringLiteral("tcp://127.0.0.1:"))) << sim.devicePath();
        host.settings.portPaths.insert(QStringLiteral("COM1"), device);
    }

    // Returns whether the run ended, not whether it went well; that is in lastSuccess. If the
    // engine does not start, lastSuccess keeps the value of the run before, so callers check the
    // return value first.
    bool run(ExchangeMode mode, int timeoutMs = 20000)
    {
        // Results pile up over several runs in one test, so the wait is for one more than there
        // were and not for any at all.
        const qsizetype before = host.results.size();
        if (!host.start(engine, mode))
            return false;
        const bool ended = waitUntil([&] { return host.results.size() > before; }, timeoutMs);
        lastSuccess = ended && host.results.last().success();
        return ended;
    }

    EngineOverTcp() { host.follow(engine); }

    FakeHost host;
    ExchangeEngine engine;
    SimProcess sim;
    QString device;
    bool lastSuccess = false;
};

}  // namespace

TEST_F(EngineOverTcp, ReadWriteAndStartGoOverTheConnection)
{
    const ConfigImage terminal = randomImage(18);
    const std::string loadFile = sim.path("terminal.vkf");
    const std::string saveFile = sim.path("saved.vkf");
    const std::string commandsFile = sim.path("commands");
    // The file has to exist before the server starts, as its path is passed on the command line.
    ASSERT_TRUE(saveConfigFile(loadFile, terminal));
    startServer({"--load", loadFile, "--save", saveFile, "--commands", commandsFile});

    ASSERT_TRUE(run(emReadAll));
    ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
    EXPECT_EQ(host.image, terminal);

    const ConfigImage written = randomImage(1818);
    // The image differs from the one just read; with the same one, the comparison below could pass
    // without anything having been written.
    host.image = written;
    ASSERT_TRUE(run(emWriteAll));
    ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
    ConfigImage saved;
    // The simulator is still running, so the saved file has to be complete by the time Write all
    // reports its end.
    ASSERT_EQ(loadConfigFile(saveFile, saved), LoadResult::read);
    EXPECT_EQ(saved, written);

    host.tab = ekTimer;
    host.row = 2;
    ASSERT_TRUE(run(emStart));
    ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
    // Rows count from 0 and the command's number from 1, so row 2 gives 3. Comparing the whole
    // file also shows that exactly one command was sent.
    EXPECT_EQ(readFile(commandsFile), "21 3\n");
    EXPECT_FALSE(engine.comPort().isOpen());
}

TEST_F(EngineOverTcp, DroppedConnectionEndsTheTransferNamingTheServer)
{
    startServer({"--pace", "--baud", "9600"});
    // The server goes away while Read all runs.
    bool stopped = false;
    // Progress may be reported again after the stop, so the flag lets the server be stopped once
    // only. Position 10 puts the loss inside the transfer, after some blocks have already passed.
    host.onProgress = [&](int position) {
        if (position >= 10 && !stopped) {
            stopped = true;
            sim.stop();
        }
    };
    ASSERT_TRUE(run(emReadAll));
    // Without this check a transfer that failed before position 10 could look like the dropped
    // connection.
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(lastSuccess);
    // One notice: the line was lost, naming the server; no repetitions into the closed connection.
    ASSERT_EQ(host.failures, QList<ExchangeFailure>{ExchangeFailure::lineLost}) << host.texts().join('\n').toStdString();
    EXPECT_EQ(host.toldTexts[0],
              lineLostText(portLabel(QStringLiteral("COM1"), device), QStringLiteral("сервер закрыл соединение")));
    EXPECT_TRUE(host.retryLines().filter(QStringLiteral("Повтор")).isEmpty()) << host.texts().join('\n').toStdString();
    EXPECT_EQ(engine.lastResult().failure, ExchangeFailure::lineLost);
    EXPECT_FALSE(engine.comPort().isOpen());
}

TEST_F(EngineOverTcp, ServerThatRefusesIsAPortThatCannotBeOpened)
{
    // A port nobody listens on: taken from the system, then given back.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    // The port must be free again before the engine tries it, or the connection would be accepted
    // and not refused.
    probe.close();
    device = networkPortDevice(QStringLiteral("127.0.0.1"), port);
    host.settings.portPaths.insert(QStringLiteral("COM1"), device);

    ASSERT_TRUE(run(emReadAll));
    // A port that does not open is recorded among the failures, and no notice goes with it.
    EXPECT_TRUE(host.notices.isEmpty());
    EXPECT_EQ(host.failures, QList<ExchangeFailure>{ExchangeFailure::portNotOpened});
    EXPECT_EQ(engine.lastResult().failure, ExchangeFailure::portNotOpened);
    ASSERT_FALSE(host.log.isEmpty());
    // A device server is named by its address, as it was chosen.
    EXPECT_TRUE(host.log[0].text.startsWith(QStringLiteral("Can not open ") + device + QStringLiteral(": ")))
        << host.log[0].text.toStdString();
    // The reason comes from the network layer, so only the one word is looked for, in any letter
    // case.
    EXPECT_TRUE(host.log[0].text.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << host.log[0].text.toStdString();
}
