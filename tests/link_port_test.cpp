// The serial port and its failures: devices that cannot be opened, a line that
// goes away during a transfer, bytes in a burst. The cases every kind of line
// shares (exchange, pieces, a peer that goes away, busy, missing) are in
// link_transport_test.cpp.
#include "link/comport.h"
#include "link/exchange_engine.h"
#include "tests/link_fake_host.h"
#include "tests/support/full_disk.h"
#include "tests/support/pty.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs TComPort and the exchange engine against pseudo-terminals and against devices that can't be
// opened. Pty holds the master side, so a test plays the device at the far end, while the port
// opens the slave path through a COM name in its port paths. Received bytes and line losses arrive
// as signals, so tests wait with waitUntil() and don't expect them straight after a write. The
// remaining tests check that a failed open gives its actual cause, and that bytes taken by another
// reader aren't mistaken for a lost line.
const QString openFailureText = QStringLiteral(
    "Can not open port.\nCheck if any other software is using comm port\nor try to switch to another port.");

// A pseudo-terminal whose master side the test holds.
struct Pty {
    // The descriptor is owned here; -1 means that none is held.
    int master = -1;
    QString slave;

    // The master is non-blocking, so a read with nothing waiting returns at once and can be
    // polled. Raw mode keeps the terminal from echoing or translating bytes. On failure master
    // stays negative and there is nothing to close.
    bool open()
    {
        std::string path;
        master = openPtyMaster(path, O_NONBLOCK);
        if (master < 0)
            return false;
        makeRaw(master);
        slave = QString::fromStdString(path);
        return true;
    }
    // Closing the master is how a test hangs up the line. Resetting the descriptor to -1 lets the
    // destructor call this again without closing a number that may since have been reused.
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    ~Pty() { closeMaster(); }
};

using Operation = ExchangeMode;
// A new operation has to be added here by hand to be covered by the open-failure test.
const Operation allOperations[] = {emReadAll, emWriteAll, emReadSelected, emWriteSelected,
                                   emStart,   emStop,     emResetAll};

}  // namespace

// close() must do nothing on a port that was never opened, however often it is called.
TEST(ComPort, CloseWithoutOpenAndWriteOnClosedPort)
{
    TComPort port;
    QSignalSpy writeFailed(&port, &TComPort::writeFailed);
    port.close();
    port.close();
    EXPECT_FALSE(port.isOpen());
    // Valid indexes run from 0 to 8 for COM1 to COM9, so 9 and -1 lie just outside either end.
    EXPECT_FALSE(port.open(9, 9600));
    EXPECT_FALSE(port.open(-1, 9600));
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.lastError().isEmpty());

    EXPECT_FALSE(port.writeFrame({0x01}));
    EXPECT_EQ(writeFailed.count(), 0);  // the sender warns, once per open
    // writeFrame() only returns false; the signal comes from this call, and the second one stays
    // silent, so a run of failed writes gives a single warning.
    port.warnWriteFailed();
    port.warnWriteFailed();
    EXPECT_EQ(writeFailed.count(), 1);
    EXPECT_EQ(noticeText(ExchangeNotice::writeFailed), QStringLiteral("Cannot write to Comm port"));
}

TEST(ComPort, BurstArrivesInOrderAndBytesPassUnchanged)
{
    Pty pty;
    ASSERT_TRUE(pty.open());
    TComPort port;
    QMap<QString, QString> paths;
    // COM2 matches index 1 in the open() call below.
    paths.insert(QStringLiteral("COM2"), pty.slave);
    port.setPortPaths(paths);
    ASSERT_TRUE(port.open(1, 115200)) << port.lastError().toStdString();
    EXPECT_EQ(port.device(), pty.slave);

    std::vector<uint8_t> got;
    QObject::connect(&port, &TComPort::bytesReceived,
                     [&](const QByteArray& bytes) { got.insert(got.end(), bytes.begin(), bytes.end()); });
    // Multiplying by 7, which is odd, runs through all 256 byte values in the first 256 places:
    // place 37 holds 259 - 256 = 3. Control characters that a terminal might swallow or translate
    // are therefore among them, and a swapped or missing byte shows.
    std::vector<uint8_t> sent(300);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(::write(pty.master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ASSERT_TRUE(waitUntil([&] { return got.size() >= sent.size(); }, 5000));
    // The wait above ends as soon as 300 bytes are there; this pause gives surplus or repeated
    // bytes time to turn up before the comparison.
    QTest::qWait(50);
    EXPECT_EQ(got, sent);

    // And the other way: bytes written reach the other side unchanged.
    EXPECT_TRUE(port.writeFrame({0x00, 0x11, 0xFF, 0x0D, 0x0A}));
    std::vector<uint8_t> echoed;
    ASSERT_TRUE(waitUntil(
        [&] {
            uint8_t buf[16];
            // The read returns -1 while nothing has arrived; the condition is then simply tried
            // again, and the pieces add up until all five bytes are in.
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n > 0)
                echoed.insert(echoed.end(), buf, buf + n);
            return echoed.size() >= 5;
        },
        5000));
    EXPECT_EQ(echoed, (std::vector<uint8_t>{0x00, 0x11, 0xFF, 0x0D, 0x0A}));

    QSignalSpy lost(&port, &TComPort::lineLost);
    // From here on the port's slave has no other side.
    pty.closeMaster();
    // A lost line shows itself on the next read or write.
    ASSERT_TRUE(waitUntil(
        [&] {
            port.writeFrame({0x55});
            return lost.count() > 0;
        },
        5000));
    // Once the loss is reported, further writes are refused even though close() hasn't been called
    // yet.
    EXPECT_FALSE(port.writeFrame({0x01}));
    // The hang-up is named as such, not by the system call that noticed it.
    EXPECT_TRUE(port.lineBroken());
    // The text is Russian for "the other side closed the line"; the signal's message below must
    // end with the same reason.
    EXPECT_EQ(port.lineLossReason(), QStringLiteral("другая сторона закрыла линию"));
    EXPECT_TRUE(lost[0][0].toString().endsWith(QStringLiteral("line lost: другая сторона закрыла линию")))
        << lost[0][0].toString().toStdString();
    port.close();
    EXPECT_FALSE(port.isOpen());
}

// Runs each faulty setting with each operation, because all of them must fail alike before any
// exchange: one failure, one message to the user, one result, one log line, no progress.
TEST(ComPort, PortThatCannotBeOpenedStopsEveryOperation)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        int portIndex;
        int baudIndex;
        QString device;
        QString inLog;  // part of the log line
    };
    // The directory is new and empty, so this path surely doesn't exist.
    const QString missing = dir.filePath(QStringLiteral("no-such-tty"));
    const Case cases[] = {
        {"missing device", 0, 1, missing, missing},
        {"port index past COM9", 9, 1, missing, QStringLiteral("COM1..COM9")},
        {"no port selected", -1, 1, missing, QStringLiteral("COM1..COM9")},
        {"speed index past the table", 0, 6, missing, QStringLiteral("speed")},
        {"no speed selected", 0, -1, missing, QStringLiteral("speed")},
    };
    for (const Case& c : cases) {
        for (Operation op : allOperations) {
            // Host and engine are new for each operation, so the exact counts below can't include
            // an earlier run.
            FakeHost host;
            host.settings.portIndex = c.portIndex;
            host.settings.baudIndex = c.baudIndex;
            // COM1 is mapped in the rows with a bad index too, which shows that the index is
            // refused and not replaced by COM1.
            host.settings.portPaths.insert(QStringLiteral("COM1"), c.device);
            ExchangeEngine engine;
            host.follow(engine);
            // start() returns true although the port can't be opened; the failure is told through
            // the host and lastResult(), not through this value.
            EXPECT_TRUE(host.start(engine, op));
            EXPECT_TRUE(engine.isIdle()) << c.what;
            EXPECT_EQ(engine.state(), EngineState::idle) << c.what;
            EXPECT_FALSE(engine.comPort().isOpen()) << c.what;
            ASSERT_EQ(host.failures, QList<ExchangeFailure>{ExchangeFailure::portNotOpened}) << c.what;
            // The user sees the same general text in all rows; only the log line names the
            // particular cause.
            EXPECT_EQ(host.toldTexts, QStringList{openFailureText});
            EXPECT_EQ(engine.lastResult().failure, ExchangeFailure::portNotOpened);
            ASSERT_EQ(host.results.size(), 1);
            EXPECT_EQ(host.results[0].mode, op);
            ASSERT_EQ(host.log.size(), 1) << c.what;
            EXPECT_TRUE(host.log[0].text.contains(c.inLog)) << c.what << ": " << host.log[0].text.toStdString();
            EXPECT_TRUE(host.progress.isEmpty());
        }
    }
}

TEST(ComPort, PermissionDeniedNamesTheGroup)
{
    // Root passes the permission check, so the open wouldn't fail in the way tested here.
    if (::geteuid() == 0)
        GTEST_SKIP() << "an administrator may open any device";
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("tty-locked"));
    {
        QFile f(device);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // No permission bits at all: even the file's owner, who runs this test, is refused.
    QFile::setPermissions(device, QFileDevice::Permissions());
    TComPort port;
    QMap<QString, QString> paths;
    paths.insert(QStringLiteral("COM1"), device);
    port.setPortPaths(paths);
    EXPECT_FALSE(port.open(0, 9600));
    // The message must name the device and also the way out: membership of the dialout group.
    EXPECT_TRUE(port.lastError().contains(device));
    EXPECT_TRUE(port.lastError().contains(QStringLiteral("group"))) << port.lastError().toStdString();
    EXPECT_TRUE(port.lastError().contains(QStringLiteral("dialout"))) << port.lastError().toStdString();
    if (qEnvironmentVariableIsSet("LINK_TEST_TRACE"))
        qInfo().noquote() << port.lastError();
}

TEST(ComPort, OpenFailuresGiveTheirRealReason)
{
    Pty pty;
    ASSERT_TRUE(pty.open());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("other-name"));
    // The link is a second path to the same terminal, so a check that merely compared path names
    // would miss that the line is in use.
    ASSERT_TRUE(QFile::link(pty.slave, link));
    const QString forbidden = dir.filePath(QStringLiteral("tty-forbidden"));
    {
        QFile f(forbidden);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Only the owner may open the file, so the case run as another user is refused.
    QFile::setPermissions(forbidden, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Others need to read and search the directory; otherwise they would be stopped there and
    // never reach the file whose permissions are being tested.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);

    // The line is in use by a first master, under its own name.
    TComPort first;
    // This port stays open to the end of the test, and the busy cases below depend on it.
    first.setPortPaths({{QStringLiteral("COM1"), pty.slave}});
    ASSERT_TRUE(first.open(0, 9600)) << first.lastError().toStdString();

    struct Case {
        const char* name;
        QString device;
        bool asNobody;
        QString says;     // in the reason
        QString notSays;  // never in it
    };
    const Case cases[] = {
        {"same line through another name", link, false, portBusyReason,
         QStringLiteral("dialout")},
        {"permission denied", forbidden, true, QStringLiteral("Permission denied; the user must be a member"),
         QStringLiteral("busy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives an empty string when the reason fits, and otherwise the reason itself or "opened",
        // so a failed comparison prints what was really said.
        auto reasonFits = [&c] {
            TComPort second;
            second.setPortPaths({{QStringLiteral("COM1"), c.device}});
            if (second.open(0, 9600))
                return std::string("opened");
            const QString reason = second.lastError();
            if (!reason.contains(c.device) || !reason.contains(c.says) || reason.contains(c.notSays))
                return reason.toStdString();
            return std::string();
        };
        if (!c.asNobody) {
            EXPECT_EQ(reasonFits(), "");
            continue;
        }
        std::string why;
        // Only a number comes back from the run as another user, so the verdict is packed into 0
        // or 1. A negative code means that the run couldn't be made, and the cause is in why.
        const int code = runAsNobody([&] { return reasonFits().empty() ? 0 : 1; }, why);
        if (code < 0)
            GTEST_SKIP() << why;
        EXPECT_EQ(code, 0);
    }
    // Held in this process: never named as "another program" with our own number.
    TComPort second;
    second.setPortPaths({{QStringLiteral("COM1"), link}});
    EXPECT_FALSE(second.open(0, 9600));
    EXPECT_FALSE(second.lastError().contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())))
        << second.lastError().toStdString();
}

// Another program holds the line (flock(1) with it open and locked): the reason
// names that program's process, not ours.
TEST(ComPort, BusyPortNamesTheProgramHoldingIt)
{
    Pty pty;
    ASSERT_TRUE(pty.open());
    QProcess holder;
    // flock locks the terminal and then runs sleep for 60 seconds, longer than the 10 seconds the
    // loop below may take.
    holder.start(QStringLiteral("flock"), {pty.slave, QStringLiteral("sleep"), QStringLiteral("60")});
    if (!holder.waitForStarted(5000))
        GTEST_SKIP() << "no flock(1)";
    TComPort port;
    port.setPortPaths({{QStringLiteral("COM1"), pty.slave}});
    QString reason;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // The port can get the line before flock has locked it. It is closed at once, since
        // holding it would keep the line from the other program.
        if (port.open(0, 9600)) {
            port.close();
        } else if (port.lastError().contains(portBusyReason)) {
            // Only a busy line ends the loop; any other failure to open is tried again until the
            // deadline.
            reason = port.lastError();
            break;
        }
        QTest::qWait(20);  // until flock has taken the lock
    }
    // The holder is stopped before the assertion, which may leave the test early.
    holder.kill();
    holder.waitForFinished(5000);
    ASSERT_FALSE(reason.isEmpty()) << "the line never became busy";
    // Either process may be named: flock has the terminal open, and the sleep it started inherits
    // the descriptor.
    EXPECT_TRUE(reason.contains(QStringLiteral("process %1").arg(holder.processId())) ||
                reason.contains(QStringLiteral("sleep")))
        << reason.toStdString();
    // The comma ends the number, so that our own process 12 isn't found inside "process 123,".
    EXPECT_FALSE(reason.contains(QStringLiteral("process %1,").arg(QCoreApplication::applicationPid())))
        << reason.toStdString();
}

TEST(ComPort, BytesTakenByAnotherReaderAreNoLostLine)
{
    Pty pty;
    ASSERT_TRUE(pty.open());
    // Another program reading the same line, woken before the port: it takes
    // the bytes, and the port's own read finds nothing (EAGAIN).
    const int other = ::open(pty.slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    int taken = 0;
    // This notifier is created before the port is opened, which is what lets it be served first.
    QSocketNotifier thief(other, QSocketNotifier::Read);
    QObject::connect(&thief, &QSocketNotifier::activated, [&] {
        char buffer[256];
        // Reads until nothing is left, so a port woken by the same bytes finds none of them.
        for (ssize_t n; (n = ::read(other, buffer, sizeof buffer)) > 0;)
            taken += static_cast<int>(n);
    });
    TComPort port;
    port.setPortPaths({{QStringLiteral("COM1"), pty.slave}});
    ASSERT_TRUE(port.open(0, 115200)) << port.lastError().toStdString();
    QSignalSpy lost(&port, &TComPort::lineLost);
    int received = 0;
    QObject::connect(&port, &TComPort::bytesReceived,
                     [&](const QByteArray& bytes) { received += static_cast<int>(bytes.size()); });
    const char burst[] = "0123456789";
    // Twenty rounds give the port many chances to meet an empty read; a reported loss ends them
    // early.
    for (int round = 0; round < 20 && lost.isEmpty(); ++round) {
        const int before = taken + received;
        ASSERT_EQ(::write(pty.master, burst, 10), 10);
        // It doesn't matter who reads: the ten bytes of a round are counted over both readers
        // together. A lost line also ends the wait, so it shows up below as such and not as a
        // timeout.
        ASSERT_TRUE(waitUntil([&] { return taken + received >= before + 10 || !lost.isEmpty(); }, 5000));
    }
    // Had the other reader taken nothing, the port would never have met an empty read and the
    // check below would prove nothing.
    EXPECT_GT(taken, 0) << "the other reader never took a byte";
    EXPECT_TRUE(lost.isEmpty()) << lost.value(0).value(0).toString().toStdString();
    EXPECT_TRUE(port.isOpen());
    // The other descriptor stays open but is no longer read, so the next ten bytes are left for
    // the port.
    thief.setEnabled(false);
    // Alone again, the port gets what is sent.
    const int before = received;
    ASSERT_EQ(::write(pty.master, burst, 10), 10);
    // The port must still deliver after its empty reads; being open isn't enough, as it could have
    // stopped listening.
    EXPECT_TRUE(waitUntil([&] { return received >= before + 10; }, 5000));
    port.close();
    ::close(other);
}
