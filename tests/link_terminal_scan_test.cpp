// The terminal scan: strict matching of a probe's reply, and scans over a line
// with several simulated terminals at different numbers and speeds.
#include "files/config_file.h"
#include "link/terminal_scan.h"
#include "link/usb_latency.h"
#include "modbus/line_timing.h"
#include "modbus/modbus.h"
#include "tests/link_fake_host.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/sim_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds the whole reply to a read of eight registers: address, function 3, byte count 16, eight
// words high byte first, then the CRC, 21 bytes in all. The words count up from `first`, so a test
// can tell blocks apart and check both ends: first = 0x100 gives the words 0x0100 to 0x0107.
std::vector<uint8_t> blockReply(int address, uint16_t first)
{
    std::vector<uint8_t> frame{static_cast<uint8_t>(address), 3, 16};
    for (int i = 0; i < 8; ++i) {
        frame.push_back(highByte(first + i));
        frame.push_back(lowByte(first + i));
    }
    return withCrc(frame);
}

// A line with terminals 3 (9600), 17 (19200), 40 (9600, refuses every request
// with exception 2) and 5 (9600, never answers), each hearing only its own speed.
class ScanOverBus : public testing::Test {
protected:
    // A failed ASSERT in here also keeps the test body from running, so no test scans a line whose
    // simulator did not start.
    void SetUp() override
    {
        ConfigImage image;
        // Image registers 0..7 turn up as the eight words of a probe's answer, so a terminal that
        // was really read shows A000 to A007.
        for (int r = 0; r < 8; ++r)
            image.setReg(r, static_cast<uint16_t>(0xA000 + r));
        const std::string file = sim.path("bus.vkf");
        ASSERT_TRUE(saveConfigFile(file, image));
        // One simulator process plays all four terminals on one line; `--and` begins the options
        // of the next one. Terminals 3 and 17 are both expected to answer with the words of the
        // loaded image.
        ASSERT_TRUE(sim.start({"--load", file, "--match-speed", "--pace", "--address", "3", "--baud", "9600",
                               "--and", "--pace", "--address", "17", "--baud", "19200",
                               "--and", "--pace", "--address", "40", "--baud", "9600", "--fault-exception", "2:1",
                               "--and", "--pace", "--address", "5", "--baud", "9600", "--fault-no-reply", "1"}))
            << sim.error();
        options.port.portIndex = 0;
        options.waitMs = 100;  // generous: the simulators share a busy test machine
        options.port.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(sim.linkPath()));
    }

    // Runs one scan to its end and returns whether it ended, not whether it went well: callers
    // check `scan.error()` themselves. The port and the wait come from SetUp, while speeds and
    // numbers must be filled in before the call.
    bool runScan(int timeoutMs = 30000)
    {
        // The spy must exist before the start. `wait()` sees only a signal that comes after it is
        // called, so the count also accepts a `finished` emitted while `start()` was still
        // running.
        QSignalSpy finished(&scan, &TerminalScan::finished);
        scan.start(options);
        return finished.wait(timeoutMs) || finished.count() > 0;
    }

    // Declared before `scan` and therefore destroyed after it: the scan lets go of the line before
    // the simulator at its other end goes away.
    SimProcess sim;
    TerminalScan scan;
    ScanOptions options;
};

}  // namespace

TEST(ScanProbe, OnlyTheProbedTerminalsWholeReplyCounts)
{
    // Every case is matched against terminal 7. An `exceptionCode` of 0 stands for a block of
    // registers, and only then is `first` compared.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool found;
        int exceptionCode;
        uint16_t first;
    };
    std::vector<uint8_t> badCrc = blockReply(7, 0x100);
    // XOR with a nonzero mask is certain to change the byte, so the CRC cannot match by chance.
    badCrc.back() ^= 0x55;
    std::vector<uint8_t> cutShort = blockReply(7, 1);
    cutShort.pop_back();
    // Apart from the damaged, cut and silent cases, the rejected frames carry a valid CRC, so it
    // is the address, function or byte count that has to turn them down. An exception reply
    // carries the function with its high bit set: 0x83 answers function 3, the probe's own, while
    // 0x90 answers function 16.
    const Case cases[] = {
        {"its block", blockReply(7, 0x100), true, 0, 0x100},
        {"after noise and a late reply of another terminal", std::vector<uint8_t>{0x00, 0xFF} + blockReply(6, 1) +
                                                                blockReply(7, 0x200),
         true, 0, 0x200},
        {"its exception", withCrc({7, 0x83, 2}), true, 2, 0},
        {"another terminal's block", blockReply(8, 0x100), false, 0, 0},
        {"another terminal's exception", withCrc({8, 0x83, 2}), false, 0, 0},
        {"damaged CRC", badCrc, false, 0, 0},
        {"cut short", cutShort, false, 0, 0},
        {"another byte count", withCrc({7, 3, 2, 0, 1}), false, 0, 0},
        {"another function", withCrc({7, 4, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), false, 0, 0},
        {"an exception of another function", withCrc({7, 0x90, 2}), false, 0, 0},
        {"silence", {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh hit for each case, so that nothing left by an earlier match can satisfy a later
        // check.
        ScanHit hit;
        // A wrong verdict ends the test, because the fields of `hit` mean something only after a
        // match.
        ASSERT_EQ(matchProbeReply(c.bytes, 7, hit), c.found) << c.name;
        if (!c.found)
            continue;
        EXPECT_EQ(hit.address, 7) << c.name;
        EXPECT_EQ(hit.exceptionCode, c.exceptionCode) << c.name;
        if (c.exceptionCode == 0) {
            EXPECT_EQ(hit.firstBlock[0], c.first) << c.name;
            // The first and the last word together show that the block was taken from the right
            // offset: after the noise and the reply of terminal 6, they must be 0x200 and 0x207.
            EXPECT_EQ(hit.firstBlock[7], c.first + 7) << c.name;
        }
    }
    // The expected times fit ten bits a byte with a part of a millisecond rounded up. A request of
    // 8 bytes at 9600 takes 80 / 9600 s = 8.33 ms, so 9; a block reply of 21 bytes at 4800 takes
    // 43.75 ms, so 44.
    EXPECT_EQ(LineTiming(9600).wireTimeMs(8), 9);
    EXPECT_EQ(LineTiming(4800).wireTimeMs(21), 44);
}

TEST_F(ScanOverBus, EachTerminalIsFoundAtItsOwnSpeedAndNumber)
{
    options.bauds = {9600, 19200};
    // Numbers 1 to 20 take in terminals 3, 5 and 17 along with silent neighbours; 40 is added on
    // its own to keep the scan short.
    for (int a = 1; a <= 20; ++a)
        options.addresses.push_back(a);
    options.addresses.push_back(40);
    QSignalSpy found(&scan, &TerminalScan::found);
    QSignalSpy progress(&scan, &TerminalScan::progress);
    ASSERT_TRUE(runScan());
    EXPECT_TRUE(scan.error().isEmpty()) << scan.error().toStdString();

    QStringList seen;
    for (const ScanHit& hit : scan.hits())
        seen << QStringLiteral("%1/%2: %3").arg(hit.baud).arg(hit.address).arg(hit.answerText());
    // Hits come in the order of probing, by speed and then by number. Terminal 40 counts although
    // it refuses, since an exception also proves that somebody is there; terminal 5 never answers
    // and so must be absent.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("9600/3: A000 A001 A002 A003 A004 A005 A006 A007"),
                                 QStringLiteral("9600/40: exception 2"),
                                 QStringLiteral("19200/17: A000 A001 A002 A003 A004 A005 A006 A007")}))
        << sim.log();
    EXPECT_EQ(found.count(), 3);
    // Two speeds times 21 numbers make 42 probes, and each reports progress exactly once, whether
    // it was answered or not.
    EXPECT_EQ(scan.probesDone(), 42);
    EXPECT_EQ(progress.count(), 42);
    EXPECT_EQ(progress.last().at(0).toInt(), 42);
    EXPECT_EQ(progress.last().at(1).toInt(), 42);
}

TEST_F(ScanOverBus, StopEndsTheScanAfterTheProbeUnderWay)
{
    // No terminal on this line works at 4800, so the first probes go unanswered. The list holds 2
    // * 247 = 494 probes, far more than the five that are let through.
    options.bauds = {4800, 9600};
    for (int a = 1; a <= 247; ++a)
        options.addresses.push_back(a);
    QSignalSpy finished(&scan, &TerminalScan::finished);
    // The stop is asked for from inside the scan's own progress signal, so `stop()` has to work
    // while the scan is in the middle of reporting a probe.
    QObject::connect(&scan, &TerminalScan::progress, &scan, [this](int done, int) {
        if (done == 5)
            scan.stop();
    });
    scan.start(options);
    ASSERT_TRUE(finished.wait(10000));
    // The argument of `finished` is true for a scan ended by `stop()`; the port failure test
    // expects false.
    EXPECT_TRUE(finished.first().at(0).toBool());
    EXPECT_EQ(scan.probesDone(), 5);
    EXPECT_FALSE(scan.running());
    EXPECT_FALSE(scan.comPort().isOpen());
}

TEST_F(ScanOverBus, PortFailuresEndTheScanWithTheirReason)
{
    // A line that goes away while the scan runs.
    options.bauds = {9600};
    for (int a = 1; a <= 247; ++a)
        options.addresses.push_back(a);
    QSignalSpy finished(&scan, &TerminalScan::finished);
    // Ending the simulator after the third probe takes the line away from under an open port, with
    // most of the 247 numbers still to ask.
    QObject::connect(&scan, &TerminalScan::progress, &scan, [this](int done, int) {
        if (done == 3)
            sim.stop();
    });
    scan.start(options);
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_FALSE(finished.first().at(0).toBool());
    EXPECT_TRUE(scan.error().contains(QString::fromStdString(sim.linkPath()))) << scan.error().toStdString();
    // Only an upper bound: the test does not fix how many probes go by before the loss is noticed.
    EXPECT_LT(scan.probesDone(), 247);

    // A port that cannot be opened.
    options.port.portPaths[QStringLiteral("COM1")] = QStringLiteral("/nonexistent/ttyUSB9");
    // A new spy, because the first one already holds the signal of the broken scan. With no look
    // at the count here, `finished` has to come after `start()` has returned, even for a port that
    // never opens.
    QSignalSpy again(&scan, &TerminalScan::finished);
    scan.start(options);
    ASSERT_TRUE(again.wait(5000));
    EXPECT_TRUE(scan.error().contains(QStringLiteral("/nonexistent/ttyUSB9"))) << scan.error().toStdString();
    // The same scan object is used again, so these checks also show that a new start drops the
    // progress and hits of the run before.
    EXPECT_EQ(scan.probesDone(), 0);
    EXPECT_TRUE(scan.hits().isEmpty());
}

#ifdef Q_OS_LINUX
// An adapter whose latency timer may not be lowered: the scan, opening the port
// first, tells the warning with its traffic; a second scan keeps quiet.
TEST_F(ScanOverBus, TheAdaptersLatencyWarningIsToldOnce)
{
    QTemporaryDir sysfs;
    // The simulator's path is a link. The folder in the imitated sysfs tree has to bear the name
    // of the device behind it, so the link is resolved first and only the last part of the path is
    // kept.
    const QString name = QFileInfo(QFileInfo(QString::fromStdString(sim.linkPath())).canonicalFilePath()).fileName();
    const QString folder = sysfs.filePath(QStringLiteral("bus/usb-serial/devices/") + name);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile timer(folder + QStringLiteral("/latency_timer"));
    ASSERT_TRUE(timer.open(QIODevice::WriteOnly));
    timer.write("16\n");
    timer.close();
    setSysfsRoot(sysfs.path());
    // Stands in for the write to the adapter's timer and always refuses, so the latency stays at
    // the 16 ms from the file and there is something to warn about.
    setLatencyWriter([](const QString&, int, QString& reason) {
        reason = QStringLiteral("Permission denied");
        return false;
    });
    QStringList traffic;
    QObject::connect(&scan, &TerminalScan::traffic, &scan, [&](const QString& line) { traffic << line; });
    options.bauds = {9600};
    options.addresses = {3};
    ASSERT_TRUE(runScan());
    // The lines of the first scan are set aside and the list emptied, so that each scan's traffic
    // can be judged alone.
    const QStringList first = traffic;
    traffic.clear();
    ASSERT_TRUE(runScan());
    // The sysfs root and the writer are set outside the fixture, so they are put back here for the
    // tests that follow.
    setSysfsRoot(QString());
    setLatencyWriter({});
    // One hit after two scans of the same terminal: the second scan starts its own list.
    EXPECT_EQ(scan.hits().size(), 1);
    EXPECT_EQ(first.filter(QRegularExpression(QStringLiteral("^USB-адаптер .* 16 мс"))).size(), 1)
        << first.join('\n').toStdString();
    EXPECT_TRUE(traffic.filter(QStringLiteral("USB-адаптер ")).isEmpty()) << traffic.join('\n').toStdString();
}
#endif

// The same terminal probed at two speeds in a row: the second probe's reply may be
// the first one's, come late. It counts only once a read of another length (9
// registers) agrees with it.
TEST(ScanStaleReply, ASecondSpeedCountsOnlyWhenConfirmed)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
        QStringList hits;
    };
    // In the first case the terminal hears only 9600. Its reply misses the 9600 probe and the
    // confirming read at 19200 goes unheard, so neither speed counts. In the second it answers at
    // both speeds, and both must be listed.
    const Case cases[] = {
        // Later than the wait, the listening after the last number and the move to the next speed.
        {"a reply after the wait at 9600 lands in the probe at 19200",
         {"--match-speed", "--fault-late", "1650:@1"}, {}},
        {"a terminal that hears every speed", {}, {QStringLiteral("9600/7"), QStringLiteral("19200/7")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess sim;
        ConfigImage image;
        // Nine registers, one more than a probe reads, to give the confirming read known words
        // throughout.
        for (int r = 0; r < 9; ++r)
            image.setReg(r, static_cast<uint16_t>(0xB000 + r));
        const std::string file = sim.path("terminal.vkf");
        ASSERT_TRUE(saveConfigFile(file, image));
        std::vector<std::string> options = {"--load", file, "--pace", "--address", "7", "--baud", "9600"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(sim.start(options)) << sim.error();

        ScanOptions scanOptions;
        scanOptions.port.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(sim.linkPath()));
        scanOptions.bauds = {9600, 19200};
        scanOptions.addresses = {7};
        scanOptions.waitMs = 300;
        TerminalScan scan;
        QStringList traffic;
        QObject::connect(&scan, &TerminalScan::traffic, &scan, [&](const QString& line) { traffic << line; });
        QSignalSpy finished(&scan, &TerminalScan::finished);
        scan.start(scanOptions);
        ASSERT_TRUE(finished.wait(15000) || finished.count() > 0);

        QStringList hits;
        for (const ScanHit& hit : scan.hits())
            hits << QStringLiteral("%1/%2").arg(hit.baud).arg(hit.address);
        EXPECT_EQ(hits, c.hits) << traffic.join('\n').toStdString();
        // The reply at 19200 was asked for again with 9 registers.
        const QString confirmation =
            QString::fromStdString(frameLogText(">> ", readRequestFrame(7, 4, 9).data(), 8));
        // Expected in both cases, as the question is asked whether or not it gets an answer. A
        // reply with 9 registers has 5 + 18 = 23 bytes against 21 for 8, so a late reply to an
        // ordinary probe cannot pass for it.
        EXPECT_TRUE(traffic.contains(confirmation)) << traffic.join('\n').toStdString();
        for (const ScanHit& hit : scan.hits())
            EXPECT_EQ(hit.firstBlock[7], 0xB007);
        EXPECT_EQ(sim.stop(), 0);
    }
}

// Unlike `matchProbeReply`, this match is told no number: it reads the address from whatever valid
// reply ends exactly at the last byte.
TEST(ScanProbe, AReplyEndingTheBytesIsHeardFromAnyTerminal)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int address;  // 0: none
        int exceptionCode;
    };
    std::vector<uint8_t> badCrc = blockReply(6, 0x100);
    badCrc.back() ^= 0x55;
    // Noise in front is allowed, but a single byte after the block is not. The request has a valid
    // CRC and function 3 too, yet its third byte is 0, the high half of the register number, and
    // not a byte count of 16. Number 0 is the broadcast address, from which no terminal replies.
    const Case cases[] = {
        {"a block", blockReply(6, 0x100), 6, 0},
        {"a block after noise", std::vector<uint8_t>{0x12, 0x34} + blockReply(9, 1), 9, 0},
        {"an exception", withCrc({12, 0x83, 2}), 12, 2},
        {"a block not at the end", blockReply(6, 1) + std::vector<uint8_t>{0}, 0, 0},
        {"damaged", badCrc, 0, 0},
        {"our own request", withCrc({6, 3, 0, 4, 0, 8}), 0, 0},
        {"broadcast number", withCrc({0, 0x83, 2}), 0, 0},
    };
    for (const Case& c : cases) {
        ScanHit hit;
        ASSERT_EQ(matchReplyEnding(c.bytes, hit), c.address != 0) << c.name;
        if (c.address != 0) {
            EXPECT_EQ(hit.address, c.address) << c.name;
            EXPECT_EQ(hit.exceptionCode, c.exceptionCode) << c.name;
        }
    }
}

// Terminals 5 and 9 answer 60 and 120 ms late, when the next numbers are already
// asked: each late reply counts for its own number, the second try at the end
// with a longer wait confirms it, and no other number is taken for them.
TEST(ScanLateReplies, SlowTerminalsAreFoundAndNothingElse)
{
    SimProcess sim;
    ConfigImage image;
    for (int r = 0; r < 8; ++r)
        image.setReg(r, static_cast<uint16_t>(0xB000 + r));
    const std::string file = sim.path("slow.vkf");
    ASSERT_TRUE(saveConfigFile(file, image));
    ASSERT_TRUE(sim.start({"--load", file, "--pace", "--address", "5", "--baud", "9600", "--fault-late", "60:1",
                           "--and", "--pace", "--address", "9", "--baud", "9600", "--fault-late", "120:1"}))
        << sim.error();
    // `waitMs` keeps its default here. With a wait such as the 300 ms used above, replies 60 and
    // 120 ms late would simply arrive in time and the test would show nothing.
    ScanOptions options;
    options.port.portIndex = 0;
    options.port.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(sim.linkPath()));
    options.bauds = {9600};
    // Going on to 14 leaves five more numbers after 9, so its late reply still falls among probes
    // of others that could wrongly claim it.
    for (int a = 1; a <= 14; ++a)
        options.addresses.push_back(a);
    TerminalScan scan;
    QSignalSpy found(&scan, &TerminalScan::found);
    QSignalSpy finished(&scan, &TerminalScan::finished);
    scan.start(options);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(scan.error().isEmpty()) << scan.error().toStdString();
    QStringList seen;
    for (const ScanHit& hit : scan.hits())
        seen << QStringLiteral("%1/%2: %3").arg(hit.baud).arg(hit.address).arg(hit.answerText());
    // Sorted because the order in which slow terminals are confirmed is not part of what is
    // tested.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("9600/5: B000 B001 B002 B003 B004 B005 B006 B007"),
                                 QStringLiteral("9600/9: B000 B001 B002 B003 B004 B005 B006 B007")}))
        << sim.log();
    EXPECT_EQ(found.count(), 2) << "each number once";
    EXPECT_EQ(scan.probesDone(), scan.probesTotal());
    // At least one probe for each of the 14 numbers; the exact count stays open to leave room for
    // second tries.
    EXPECT_GE(scan.probesDone(), 14);
}

TEST(ScanList, SavedAsCsvAndJson)
{
    // The fields are speed, number, exception code and the eight words; the second hit is a
    // refusal and has no words of its own.
    ScanHit read{9600, 12, 0, {0x0001, 0x00A0, 0, 0, 0, 0, 0, 0xFFFF}};
    ScanHit refused{19200, 3, 2, {}};
    // Words are written as four hex digits. A code of 0 leaves the exception column empty, and a
    // refusal leaves all eight register columns empty instead of showing zeros, so every row keeps
    // its 11 columns.
    EXPECT_EQ(scanHitsCsv({read, refused}),
              QByteArray("speed,number,exception,4,5,6,7,8,9,10,11\n"
                         "9600,12,,0001,00A0,0000,0000,0000,0000,0000,FFFF\n"
                         "19200,3,2,,,,,,,,\n"));
    EXPECT_EQ(scanHitsCsv({}), QByteArray("speed,number,exception,4,5,6,7,8,9,10,11\n"));
    const QJsonArray json = QJsonDocument::fromJson(scanHitsJson({read, refused})).array();
    ASSERT_EQ(json.size(), 2);
    // JSON carries the words as plain numbers, 0xA0 as 160, and marks what does not apply with
    // null: the exception of a block, the registers of a refusal. Objects compare by content, so
    // the order of keys is not fixed here.
    EXPECT_EQ(json[0].toObject(),
              (QJsonObject{{QStringLiteral("baud"), 9600}, {QStringLiteral("address"), 12},
                           {QStringLiteral("registers"), QJsonArray{1, 0xA0, 0, 0, 0, 0, 0, 0xFFFF}},
                           {QStringLiteral("exception"), QJsonValue()}}));
    EXPECT_EQ(json[1].toObject(),
              (QJsonObject{{QStringLiteral("baud"), 19200}, {QStringLiteral("address"), 3},
                           {QStringLiteral("registers"), QJsonValue()}, {QStringLiteral("exception"), 2}}));
    // An empty list still gives a valid, empty array; trimming leaves line ends around it out of
    // the comparison.
    EXPECT_EQ(scanHitsJson({}).trimmed(), QByteArray("[\n]"));
}
