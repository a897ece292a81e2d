// --simulate: every port name reaches the in-process simulated terminal.
#include "link/exchange_engine.h"
#include "simport/sim_transport.h"
#include "sim/sim_terminal.h"
#include "tests/link_fake_host.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class SimulatedPorts : public testing::Test {
protected:
    void SetUp() override
    {
        host.follow(engine);
        engine.setTransportFactory(programTransports());  // as the window hands it in
        setSimulatedPorts(true);
        // A port that does not exist, to show that the name does not matter.
        host.settings.portIndex = 6;
        host.settings.portPaths.insert(QStringLiteral("COM7"), QStringLiteral("/nonexistent/tty"));
    }
    void TearDown() override { setSimulatedPorts(false); }

    FakeHost host;
    ExchangeEngine engine;
};

}  // namespace

TEST_F(SimulatedPorts, ReadAllCommandsAndSelectedTransfers)
{
    SimTerminal* terminal = simulatedTerminal();
    ASSERT_NE(terminal, nullptr);
    const ConfigImage onTerminal = randomImage(5);
    terminal->image() = onTerminal;
    terminal->clearCommands();

    ASSERT_TRUE(runToEnd(host, engine, emReadAll)) << host.texts().join('\n').toStdString();
    EXPECT_TRUE(host.image == onTerminal);
    EXPECT_EQ(host.toldTexts, QStringList{QStringLiteral("Чтение прошло успешно")});
    EXPECT_TRUE(host.retryLines().isEmpty());

    host.tab = ekInput;
    host.row = 2;
    ASSERT_TRUE(runToEnd(host, engine, emStart));
    ASSERT_FALSE(terminal->commands().empty());
    EXPECT_EQ(terminal->commands().back().code, 1);
    EXPECT_EQ(terminal->commands().back().parameter, 3);
    EXPECT_TRUE(terminal->isRunning(ekInput, 2));

    // Write selected on a timer reaches the simulated terminal's registers.
    host.tab = ekTimer;
    host.row = 4;
    host.image.setTimerTime(4, 12.5f);
    ASSERT_TRUE(runToEnd(host, engine, emWriteSelected));
    EXPECT_EQ(terminal->image().timerTime(4), 12.5f);

    // Off again: the configured device is used, and it does not exist.
    setSimulatedPorts(false);
    host.clearNotices();
    host.start(engine, emStart);
    EXPECT_TRUE(engine.isIdle());
    EXPECT_EQ(host.failures, QList<ExchangeFailure>{ExchangeFailure::portNotOpened});
    EXPECT_TRUE(host.log.last().text.contains(QStringLiteral("/nonexistent/tty")));
}
