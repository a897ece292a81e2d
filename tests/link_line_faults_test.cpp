// Real lines against the engine over a pseudo-terminal: an adapter that echoes,
// a lost reply head, another master, bytes at another speed, silence, a pause
// before every request and RTS switching; each run gives the exact image or a
// clean failure whose diagnosis names the cause.
#include "link/exchange_engine.h"
#include "link/usb_latency.h"
#include "tests/link_fake_host.h"
#include "tests/support/qt_files.h"
#include "tests/support/sim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LineFaults : public testing::Test {
protected:
    LineFaults() { host.follow(engine); }

    void startSim(std::vector<std::string> options)
    {
        ASSERT_TRUE(sim.start(options)) << sim.error();
        host.settings.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(sim.linkPath()));
    }

    // Runs one operation to its end; false when it did not end in time.
    bool run(ExchangeMode mode, int timeoutMs = 30000)
    {
        const qsizetype before = host.results.size();
        return host.start(engine, mode) && waitUntil([&] { return host.results.size() > before; }, timeoutMs);
    }

    QString lastLines() const { return host.texts().mid(std::max<qsizetype>(0, host.texts().size() - 12)).join('\n'); }

    // Write all of a program, then Read all into an empty image: both succeed and bring it back.
    void expectRoundTrip(unsigned seed)
    {
        const ConfigImage written = randomImage(seed);
        host.image = written;
        ASSERT_TRUE(run(emWriteAll));
        ASSERT_TRUE(host.results.last().success()) << lastLines().toStdString();
        host.image = ConfigImage();
        ASSERT_TRUE(run(emReadAll));
        ASSERT_TRUE(host.results.last().success()) << lastLines().toStdString();
        EXPECT_EQ(host.image, written);
    }

    FakeHost host;
    ExchangeEngine engine;
    SimProcess sim;
};

struct Pacing {
    const char* name;
    bool fast;
};
const Pacing pacings[] = {{"standard", false}, {"fast", true}};

}  // namespace

// Write all and Read all through an echoing line come out byte for byte.
TEST_F(LineFaults, EchoingLinesCarryTheWholeProgram)
{
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        EchoMode echo;
        bool fast;
        int block;
    };
    const Case cases[] = {
        {"every reply echoed, standard pacing", {"--fault-echo", "1"}, EchoMode::automatic, false, 8},
        {"every reply echoed, fast", {"--fault-echo", "1"}, EchoMode::automatic, true, 8},
        {"echo expected always, fast", {"--fault-echo", "1"}, EchoMode::always, true, 8},
        {"echo sometimes, fast", {"--fault-echo", "0.5", "--seed", "3"}, EchoMode::automatic, true, 8},
        // A request of 61 registers and its echo are longer than the receive buffer.
        {"echoed blocks of 61, fast", {"--fault-echo", "1", "--pace"}, EchoMode::automatic, true, maxBlockRegisters},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess line;
        ASSERT_TRUE(line.start(c.sim)) << line.error();
        host.settings.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(line.linkPath()));
        host.settings.pacing.fast = c.fast;
        host.settings.pacing.echo = c.echo;
        host.settings.pacing.blockRegisters = c.block;
        host.log.clear();
        ASSERT_NO_FATAL_FAILURE(expectRoundTrip(11));
        EXPECT_TRUE(host.retryLines().isEmpty()) << lastLines().toStdString();
        // Named once per run where it is found rather than expected.
        const int told = static_cast<int>(host.linesStartingWith(QStringLiteral("Эхо адаптера")).size());
        EXPECT_EQ(told, c.echo == EchoMode::automatic ? 2 : 0);
    }
}

// A failed transfer's diagnosis names what the bytes show, in both pacings; the
// failure and the last log line stay as they were.
TEST_F(LineFaults, FailuresNameTheirCauseFromTheBytes)
{
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        EchoMode echo;
        ExchangeFailure failure;
        const char* cause;
    };
    const Case cases[] = {
        {"silence", {"--fault-no-reply", "1"}, EchoMode::automatic, ExchangeFailure::noReply, "не пришло ни байта"},
        {"only the echo", {"--fault-echo", "1", "--fault-no-reply", "1"}, EchoMode::automatic,
         ExchangeFailure::noReply, "эхо — вернулся только наш запрос"},
        {"an echo the setting does not allow", {"--fault-echo", "1"}, EchoMode::never, ExchangeFailure::dataLoss,
         "«Эхо адаптера» — «нет»"},
        {"a damaged echo", {"--fault-bad-echo", "1"}, EchoMode::automatic, ExchangeFailure::dataLoss, "искажены"},
        {"a damaged echo where one must come", {"--fault-bad-echo", "1"}, EchoMode::always,
         ExchangeFailure::dataLoss, "искажены"},
        {"an echo and a damaged reply", {"--fault-echo", "1", "--fault-bad-crc", "1"}, EchoMode::automatic,
         ExchangeFailure::dataLoss, "искажены"},
        {"a lost reply head", {"--fault-lost-head", "2:1"}, EchoMode::automatic, ExchangeFailure::dataLoss,
         "без первых байтов (2)"},
        {"another master", {"--fault-other-master", "1"}, EchoMode::automatic, ExchangeFailure::dataLoss,
         "другого ведущего (к терминалу 200)"},
        {"bytes at another speed", {"--fault-wrong-speed", "1"}, EchoMode::automatic, ExchangeFailure::dataLoss,
         "ни одного кадра на скорости 9600"},
        {"another terminal number", {"--fault-other-address", "1"}, EchoMode::automatic,
         ExchangeFailure::dataLoss, "ответил терминал 2 вместо 1"},
        {"a refusal", {"--fault-exception", "2:1"}, EchoMode::automatic, ExchangeFailure::dataLoss,
         "Причина: терминал отказал: исключение 2"},
    };
    for (const Pacing& pacing : pacings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + pacing.name);
            SimProcess line;
            ASSERT_TRUE(line.start(c.sim)) << line.error();
            host.settings.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(line.linkPath()));
            host.settings.pacing.fast = pacing.fast;
            host.settings.pacing.echo = c.echo;
            host.settings.pacing.repetitions = 1;
            host.log.clear();
            ASSERT_TRUE(run(emStop));
            const ExchangeResult& result = host.results.last();
            EXPECT_EQ(result.failure, c.failure) << lastLines().toStdString();
            EXPECT_TRUE(result.diagnosis.contains(QString::fromUtf8(c.cause))) << result.diagnosis.toStdString();
            ASSERT_GE(host.log.size(), 2);
            EXPECT_EQ(host.log.last().text, result.failureText);
            EXPECT_EQ(host.log[host.log.size() - 2].text, result.diagnosis);
        }
    }
}

// The pause before every request, in both pacings: a run takes at least one pause
// per request, and the frames stay the same.
TEST_F(LineFaults, PauseBeforeEveryRequest)
{
    startSim({});
    host.tab = ekOutput;  // Read selected of an output: five transactions
    host.settings.pacing.requestGapMs = 40;
    for (const Pacing& pacing : pacings) {
        SCOPED_TRACE(pacing.name);
        host.settings.pacing.fast = pacing.fast;
        host.log.clear();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(run(emReadSelected));
        ASSERT_TRUE(host.results.last().success()) << lastLines().toStdString();
        EXPECT_GE(host.requests().size(), 5);
        EXPECT_GE(clock.elapsed(), host.requests().size() * 40);
    }
}

// RTS switched by the tool around each drained write: a pseudo-terminal has no
// modem lines, so only the frames show, and they are the same.
TEST_F(LineFaults, RtsSwitchedLineCarriesTheProgram)
{
    startSim({"--pace"});
    host.settings.pacing.fast = true;
    host.settings.direction = {RtsDirection::rtsHigh, 1, 1};
    ASSERT_NO_FATAL_FAILURE(expectRoundTrip(5));
    EXPECT_FALSE(host.notices.contains(ExchangeNotice::writeFailed));
    EXPECT_TRUE(host.retryLines().isEmpty()) << lastLines().toStdString();
}

#ifdef Q_OS_LINUX
// A slow USB adapter that may not be changed: the log says once what it costs and
// the fix; the run goes on.
TEST_F(LineFaults, LatencyThatCannotBeLoweredIsSaidOnce)
{
    startSim({});
    QTemporaryDir sysfs;
    const QString name = QFileInfo(QFileInfo(QString::fromStdString(sim.linkPath())).canonicalFilePath()).fileName();
    ASSERT_TRUE(writeAll(sysfs.filePath(QStringLiteral("bus/usb-serial/devices/") + name + QStringLiteral("/latency_timer")),
                         "16\n"));
    setSysfsRoot(sysfs.path());
    setLatencyWriter([](const QString&, int, QString& reason) {
        reason = QStringLiteral("Permission denied");
        return false;
    });
    host.settings.pacing.fast = true;
    ASSERT_TRUE(run(emStop));
    ASSERT_TRUE(run(emStop));
    setSysfsRoot(QString());
    setLatencyWriter({});
    EXPECT_TRUE(host.results.last().success());
    const QList<LogLine> warnings = host.linesStartingWith(QStringLiteral("USB-адаптер "));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("16 мс"))) << warnings[0].text.toStdString();
}
#endif
