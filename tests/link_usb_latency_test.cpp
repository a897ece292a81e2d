// The latency timer of a USB serial adapter behind a fake sysfs folder: reading it,
// lowering it where it may be written, and the warning where it may not.
#include "link/usb_latency.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/qt_files.h"

namespace {

// Runs the latency functions against a temporary folder in place of sysfs, so the tests need no
// adapter. A test writes a latency_timer file there, calls readUsbLatency or lowerUsbLatency with
// a /dev name, then compares the outcome, the file and the note shown to the user. The sysfs root
// and the writer are set through free functions and outlive a test, so the fixture sets the root
// first and resets both at the end.
class UsbLatencyTest : public testing::Test {
protected:
    UsbLatencyTest()
    {
        setSysfsRoot(root.path());
    }
    ~UsbLatencyTest() override
    {
        // The destructor body runs before the members are destroyed, so the root stops pointing at
        // the folder before QTemporaryDir removes it. The writer must go too, since a test's
        // lambda may refer to its local variables.
        setSysfsRoot(QString());
        setLatencyWriter({});
    }

    void setValue(const QString& folder, const QByteArray& value)
    {
        ASSERT_TRUE(writeAll(root.filePath(folder + QStringLiteral("/latency_timer")), value));
    }
    QByteArray value(const QString& folder) const
    {
        // Trimmed, so the file compares as "16" with or without a newline at its end.
        return readAll(root.filePath(folder + QStringLiteral("/latency_timer"))).trimmed();
    }

    QTemporaryDir root;
    const QString usb = QStringLiteral("bus/usb-serial/devices/ttyUSB3");
};

}  // namespace

#ifdef Q_OS_LINUX
TEST_F(UsbLatencyTest, ReadFromEitherFolder)
{
    struct Case {
        const char* name;
        QString device;
        bool known;
        int ms;
    };
    setValue(usb, "16\n");
    setValue(QStringLiteral("class/tty/ttyACM0/device"), "4\n");
    const Case cases[] = {
        {"a USB serial device", QStringLiteral("/dev/ttyUSB3"), true, 16},
        {"by its tty's device folder", QStringLiteral("/dev/ttyACM0"), true, 4},
        {"no USB adapter", QStringLiteral("/dev/ttyS0"), false, 0},
    };
    for (const Case& c : cases) {
        const UsbLatency latency = readUsbLatency(c.device);
        EXPECT_EQ(latency.known, c.known) << c.name;
        EXPECT_EQ(latency.ms, c.ms) << c.name;
        // A source under the fake root is expected exactly when the value is known, so ttyS0 must
        // not name one.
        EXPECT_EQ(latency.source.startsWith(root.path()), c.known) << c.name;
    }
}

TEST_F(UsbLatencyTest, LoweredWhereItMayBeWritten)
{
    setValue(usb, "16\n");
    const LatencyOutcome outcome = lowerUsbLatency(QStringLiteral("/dev/ttyUSB3"), -1);
    EXPECT_EQ(outcome.before.ms, 16);
    EXPECT_TRUE(outcome.lowered);
    EXPECT_EQ(outcome.after.ms, wantedLatencyMs);
    // Reads the file itself, because the outcome alone could claim a value that was never stored.
    EXPECT_EQ(value(usb), "1");
    EXPECT_TRUE(outcome.warning.isEmpty());
    EXPECT_EQ(latencyNote(QStringLiteral("/dev/ttyUSB3"), outcome),
              QStringLiteral("Таймер задержки USB-адаптера /dev/ttyUSB3: 1 мс вместо 16 мс"));
}

TEST_F(UsbLatencyTest, LowLatencyAlreadyIsLeftAlone)
{
    // 2 ms is above the 1 ms that lowering writes, yet it counts as low enough to leave.
    setValue(usb, "2\n");
    int writes = 0;
    // Counts the call and reports success without touching the file, so an unwanted write shows up
    // in the counter.
    setLatencyWriter([&](const QString&, int, QString&) { return ++writes, true; });
    const LatencyOutcome outcome = lowerUsbLatency(QStringLiteral("/dev/ttyUSB3"), -1);
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(outcome.lowered);
    EXPECT_TRUE(outcome.warning.isEmpty());
    EXPECT_TRUE(latencyNote(QStringLiteral("/dev/ttyUSB3"), outcome).isEmpty());
}

TEST_F(UsbLatencyTest, WarningWhereItMayNotBeWritten)
{
    setValue(usb, "16\n");
    // Replacing the writer makes the refusal certain even when the tests run as root, whom file
    // permissions would not stop.
    setLatencyWriter([](const QString&, int, QString& reason) {
        reason = QStringLiteral("Permission denied");  // as for a user without the udev rule
        return false;
    });
    const LatencyOutcome outcome = lowerUsbLatency(QStringLiteral("/dev/ttyUSB3"), -1);
    EXPECT_FALSE(outcome.lowered);
    EXPECT_EQ(value(usb), "16");
    EXPECT_TRUE(outcome.warning.contains(QStringLiteral("/dev/ttyUSB3"))) << outcome.warning.toStdString();
    EXPECT_TRUE(outcome.warning.contains(QStringLiteral("16 мс")));
    EXPECT_TRUE(outcome.warning.contains(QStringLiteral("ATTR{latency_timer}=\"1\"")));
    EXPECT_TRUE(outcome.warning.contains(root.filePath(usb + QStringLiteral("/latency_timer"))));
    EXPECT_EQ(latencyNote(QStringLiteral("/dev/ttyUSB3"), outcome), outcome.warning);
    // Said once per device.
    EXPECT_TRUE(firstLatencyWarning(QStringLiteral("/dev/ttyUSB3")));
    // The memory is kept by device name: the second question about ttyUSB3 gets false, while
    // ttyUSB4 still gets its first true.
    EXPECT_FALSE(firstLatencyWarning(QStringLiteral("/dev/ttyUSB3")));
    EXPECT_TRUE(firstLatencyWarning(QStringLiteral("/dev/ttyUSB4")));
}
#endif
