// The system's ports, the port name a chosen one is kept behind, the settings
// file's [PortPaths], network port names and the watcher of the enumeration.
#include "link/comport.h"
#include "link/port_list.h"
#include "tests/port_settings_of.h"
#include "tests/support/qt_files.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Checks the chain from a system port to the settings: how a port is labelled, how a chosen device
// gets a COM name, and how that mapping goes into the settings text and back. Tests that need a
// known set of ports install FakeEnumeration, which systemPorts() and the watcher then read
// instead of the real system. Most tests walk a table whose first field is printed on failure, so
// a broken row names itself. Port indexes count from zero, so index 2 is COM3. The watcher test
// edits the fake list between refreshes and counts the signals.
SystemPort usbPort(const QString& name, const QString& byId = {})
{
    SystemPort p;
    p.name = name;
    p.device = QStringLiteral("/dev/") + name;
    p.description = QStringLiteral("FT232R USB UART");
    p.manufacturer = QStringLiteral("FTDI");
    p.serialNumber = QStringLiteral("A10K7XYZ");
    p.vendorId = 0x0403;
    p.productId = 0x6001;
    p.stableDevice = byId;
    return p;
}

// Description, serial number and USB ids stay at their defaults, which is what makes the label
// fall back to the bare name and usbIds() to an empty string.
SystemPort plainPort(const QString& name)
{
    SystemPort p;
    p.name = name;
    p.device = QStringLiteral("/dev/") + name;
    return p;
}

// Restores the system's enumeration when a test ends.
struct FakeEnumeration {
    // The enumerator reads this list through the captured pointer on each call, so a test may
    // change it at any time and the next enumeration sees the change. Don't copy the object: the
    // enumerator would stay bound to the first one, and the copy's destructor would uninstall it.
    QList<SystemPort> ports;
    FakeEnumeration() { setPortEnumerator([this] { return ports; }); }
    // An empty function brings the system's own enumeration back. Being in the destructor, this
    // also happens when an ASSERT leaves the test early.
    ~FakeEnumeration() { setPortEnumerator({}); }
};

}  // namespace

TEST(SystemPorts, LabelsAndUsbIds)
{
    const SystemPort usb = usbPort(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/serial/by-id/usb-FTDI-if00"));
    EXPECT_EQ(usb.label(), QStringLiteral("ttyUSB0 — FT232R USB UART, FTDI, A10K7XYZ"));
    // Each id is written as four hex digits with leading zeros, so 0x0403 gives "0403" and not
    // "403".
    EXPECT_EQ(usb.usbIds(), QStringLiteral("0403:6001"));
    // The by-id path wins over /dev/ttyUSB0 when there is one; the plain port below has none and
    // falls back to its device.
    EXPECT_EQ(usb.preferredDevice(), QStringLiteral("/dev/serial/by-id/usb-FTDI-if00"));
    const SystemPort plain = plainPort(QStringLiteral("ttyS0"));
    EXPECT_EQ(plain.label(), QStringLiteral("ttyS0"));
    EXPECT_EQ(plain.usbIds(), QString());
    EXPECT_EQ(plain.preferredDevice(), QStringLiteral("/dev/ttyS0"));
}

TEST(SystemPorts, InjectedEnumerationIsUsedAndRestored)
{
    {
        // The inner block ends the fake's life before the loop below asks the real system.
        FakeEnumeration fake;
        fake.ports = {usbPort(QStringLiteral("ttyUSB3"))};
        // This must be an ASSERT, because front() on an empty list is undefined.
        ASSERT_EQ(systemPorts().size(), 1);
        EXPECT_EQ(systemPorts().front().device, QStringLiteral("/dev/ttyUSB3"));
    }
    // The system's own list never holds the fake one.
    for (const SystemPort& p : systemPorts())
        EXPECT_NE(p.device, QStringLiteral("/dev/ttyUSB3"));
}

#ifndef Q_OS_WIN
// assignPortName() prefers a name that already leads to the device, by an entry or by its built-in
// path, and then adds nothing. Otherwise it takes the first name that has no entry and whose
// built-in device is absent. With ttyS0 and ttyS1 present, COM1 and COM2 are passed over and
// /dev/ttyUSB0 goes behind COM3, index 2. Only when all names have entries is the current one
// overwritten.
TEST(SystemPorts, ChosenDeviceGoesBehindAPortName)
{
    struct Case {
        const char* name;
        QMap<QString, QString> paths;
        // The index selected before the call; it decides the result only in the row where every
        // name is taken.
        int current;
        QList<SystemPort> present;
        QString device;
        int expectedIndex;
        QMap<QString, QString> expectedPaths;
    };
    const QString usb0 = QStringLiteral("/dev/ttyUSB0");
    QMap<QString, QString> allMapped;
    // Gives each name an entry of its own, so that no free name is left to find.
    for (int i = 0; i < portNameCount; ++i)
        allMapped.insert(portName(i), QStringLiteral("/dev/ttyX%1").arg(i));
    // The expected map differs from the full one in COM3 alone, since that row starts with index 2
    // selected.
    QMap<QString, QString> allMappedThird = allMapped;
    allMappedThird.insert(QStringLiteral("COM3"), usb0);
    const Case cases[] = {
        {"a name already leads there", {{QStringLiteral("COM4"), usb0}}, 0, {}, usb0, 3,
         {{QStringLiteral("COM4"), usb0}}},
        {"the built-in name of the device", {}, 5, {plainPort(QStringLiteral("ttyS1"))}, QStringLiteral("/dev/ttyS1"),
         1, {}},
        {"first name whose own device is absent", {}, 0,
         {plainPort(QStringLiteral("ttyS0")), plainPort(QStringLiteral("ttyS1"))}, usb0, 2,
         {{QStringLiteral("COM3"), usb0}}},
        {"names with entries are skipped", {{QStringLiteral("COM1"), QStringLiteral("/dev/ttyACM0")}}, 0, {}, usb0, 1,
         {{QStringLiteral("COM1"), QStringLiteral("/dev/ttyACM0")}, {QStringLiteral("COM2"), usb0}}},
        {"every name taken: the chosen one is replaced", allMapped, 2, {}, usb0, 2, allMappedThird},
        {"a network port", {}, 0, {plainPort(QStringLiteral("ttyS0"))}, QStringLiteral("tcp://10.0.0.7:4001"), 1,
         {{QStringLiteral("COM2"), QStringLiteral("tcp://10.0.0.7:4001")}}},
    };
    for (const Case& c : cases) {
        // Speed index 3 and address 9 are there to be found unchanged after the call.
        ComportSettings s = settingsOf(c.current, 3, 9);
        s.portPaths = c.paths;
        EXPECT_EQ(assignPortName(s, c.device, c.present), c.expectedIndex) << c.name;
        EXPECT_EQ(s.portIndex, c.expectedIndex) << c.name;
        EXPECT_EQ(s.portPaths, c.expectedPaths) << c.name;
        // Resolving the chosen name must lead back to the device, whether through an entry or
        // through the built-in path.
        EXPECT_EQ(portDevice(s.portIndex, s.portPaths), c.device) << c.name;
        EXPECT_EQ(s.baudIndex, 3) << c.name;
        EXPECT_EQ(s.deviceAddress, 9) << c.name;
    }
}
#endif

// applyPortName() takes a COM name in either letter case, a device path or a network port. "com3"
// selects index 2 and comes back as "COM3"; a path is put behind the first free name, here index
// 0, and comes back as the path itself.
TEST(SystemPorts, APortAsGivenGoesIntoTheSettingsAndBack)
{
    struct Case {
        const char* name;
        QString given;
        int portIndex;
        QString back;  // portArgumentOf afterwards
    };
    const Case cases[] = {
        {"a port name", QStringLiteral("com3"), 2, QStringLiteral("COM3")},
        {"a device path", QStringLiteral("/dev/ttyUSB0"), 0, QStringLiteral("/dev/ttyUSB0")},
        {"a network port", QStringLiteral("tcp://10.0.0.7:4001"), 0, QStringLiteral("tcp://10.0.0.7:4001")},
    };
    for (const Case& c : cases) {
        ComportSettings settings;
        QString error;
        ASSERT_TRUE(applyPortName(c.given, settings, error)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(settings.portIndex, c.portIndex) << c.name;
        EXPECT_EQ(portArgumentOf(settings), c.back) << c.name;
    }
    // A name mapped in [PortPaths] is given as its device.
    ComportSettings mapped;
    // Index 4 is COM5, the key mapped on the next line.
    mapped.portIndex = 4;
    mapped.portPaths[QStringLiteral("COM5")] = QStringLiteral("/dev/ttyACM1");
    EXPECT_EQ(portArgumentOf(mapped), QStringLiteral("/dev/ttyACM1"));

    ComportSettings settings;
    QString error;
    // Rejected are an empty name, a number below COM1 and a network port without its port number;
    // each must leave a text to show the user.
    for (const QString& wrong : {QString(), QStringLiteral("COM0"), QStringLiteral("tcp://host")}) {
        EXPECT_FALSE(applyPortName(wrong, settings, error)) << wrong.toStdString();
        EXPECT_FALSE(error.isEmpty()) << wrong.toStdString();
    }
}

// updatePortPathsText() edits the text in place instead of writing it anew. Section and key names
// match in any letter case and keep their spelling, a quoted value equal to the new one counts as
// unchanged, and a new key goes after the section's last key, before the blank line. Line ends
// follow the file, and a missing final newline stays missing.
TEST(SystemPorts, PortPathsAreWrittenBesideTheThreeKeys)
{
    struct Case {
        const char* name;
        QByteArray original;
        QMap<QString, QString> paths;
        QByteArray expected;
    };
    const QString usb = QStringLiteral("/dev/ttyUSB0");
    const Case cases[] = {
        {"no file", "", {{QStringLiteral("COM3"), usb}}, "[PortPaths]\nCOM3=/dev/ttyUSB0\n"},
        {"section added at the end", "[ComportSettings]\nComport=2\n", {{QStringLiteral("COM3"), usb}},
         "[ComportSettings]\nComport=2\n[PortPaths]\nCOM3=/dev/ttyUSB0\n"},
        {"value replaced, key spelling and other keys kept",
         "[portpaths]\ncom3=/dev/ttyS2\nCOM1=/dev/ttyACM0\n[Other]\nx=1\n", {{QStringLiteral("COM3"), usb}},
         "[portpaths]\ncom3=/dev/ttyUSB0\nCOM1=/dev/ttyACM0\n[Other]\nx=1\n"},
        {"same value leaves the file as it was", "[PortPaths]\r\nCOM3 = \"/dev/ttyUSB0\"\r\n",
         {{QStringLiteral("COM3"), usb}}, "[PortPaths]\r\nCOM3 = \"/dev/ttyUSB0\"\r\n"},
        {"new key joins its section, CRLF kept", "[PortPaths]\r\nCOM1=/dev/ttyACM0\r\n\r\n[Other]\r\nx=1",
         {{QStringLiteral("COM2"), QStringLiteral("tcp://127.0.0.1:4001")}},
         "[PortPaths]\r\nCOM1=/dev/ttyACM0\r\nCOM2=tcp://127.0.0.1:4001\r\n\r\n[Other]\r\nx=1"},
        {"nothing to write", "[A]\nb=c", {}, "[A]\nb=c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updatePortPathsText(c.original, c.paths), c.expected) << c.name;

    // Through the settings file: the three keys as before, the mapping read back.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    // Index 2 is written as Comport=2, although the mapped name is COM3: the file keeps the
    // zero-based index.
    ComportSettings s = settingsOf(2, 4, 17);
    s.portPaths.insert(QStringLiteral("COM3"), usb);
    ASSERT_TRUE(writeSettings(path, s));
    EXPECT_EQ(readAll(path), QByteArray("[ComportSettings]\nComport=2\nBaudrate=4\nDevice=17\n"
                                        "[PortPaths]\nCOM3=/dev/ttyUSB0\n"));
    // Equality takes in the port paths too, so a mapping lost on reading would show here.
    EXPECT_EQ(readSettings(path), s);
    EXPECT_EQ(portDevice(readSettings(path).portIndex, readSettings(path).portPaths), usb);
}

// The ids come from the VID_ and PID_ parts in either letter case. The last part is the serial
// number unless it holds an '&', as in "5&2C5F2B5&0&2", which gives an empty one. The FTDIBUS form
// joins its parts with '+', and its serial number loses the last character: A10K7XYZA becomes
// A10K7XYZ.
TEST(SystemPorts, WindowsDeviceInstanceIdsGiveUsbIdsAndSerialNumber)
{
    struct Case {
        const char* name;
        QString id;
        bool usb;
        int vendorId;
        int productId;
        QString serialNumber;
    };
    const Case cases[] = {
        {"USB adapter with its own serial number", QStringLiteral("USB\\VID_0403&PID_6001\\A10K7XYZ"), true, 0x0403,
         0x6001, QStringLiteral("A10K7XYZ")},
        {"serial number made up by Windows", QStringLiteral("USB\\VID_1A86&PID_7523\\5&2C5F2B5&0&2"), true, 0x1a86,
         0x7523, QString()},
        {"one function of a composite device", QStringLiteral("USB\\VID_2341&PID_0043&MI_00\\6&3A1B2C&0&0000"),
         true, 0x2341, 0x0043, QString()},
        {"FTDI driver's bus, channel letter dropped", QStringLiteral("FTDIBUS\\VID_0403+PID_6001+A10K7XYZA\\0000"),
         true, 0x0403, 0x6001, QStringLiteral("A10K7XYZ")},
        {"lower-case hex digits", QStringLiteral("usb\\vid_10c4&pid_ea60\\0001"), true, 0x10c4, 0xea60,
         QStringLiteral("0001")},
        {"built-in port", QStringLiteral("ACPI\\PNP0501\\1"), false, -1, -1, QString()},
        {"nothing", QString(), false, -1, -1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh port for each row: the ids of an unrecognised device must still read -1, which
        // is their default.
        SystemPort port;
        EXPECT_EQ(parseDeviceInstanceId(c.id, port), c.usb);
        EXPECT_EQ(port.vendorId, c.vendorId);
        EXPECT_EQ(port.productId, c.productId);
        EXPECT_EQ(port.serialNumber, c.serialNumber);
    }
}

#ifdef Q_OS_WIN
// The device map names a port the moment the system has it, and the list follows.
TEST(SystemPorts, WindowsListsThePortsOfTheDeviceMap)
{
    HKEY key = nullptr;
    // Creating opens the key if it already exists. A volatile key isn't kept over a restart, and
    // only the right to set values is asked for.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        GTEST_SKIP() << "the device map cannot be written here (an administrator's right)";
    const wchar_t name[] = L"\\Device\\VintaroTest";
    const wchar_t port[] = L"COM77";
    // The size is in bytes and must include the terminating null: "COM77" is six wide characters,
    // 12 bytes.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port), ERROR_SUCCESS);
    // Enumerates afresh on each call, so the same check serves before and after the value is
    // deleted.
    auto listed = [] {
        const QList<SystemPort> ports = enumerateSystemPorts();
        return std::any_of(ports.begin(), ports.end(), [](const SystemPort& p) {
            return p.name == QStringLiteral("COM77") && p.device == QStringLiteral("COM77");
        });
    };
    // The answer is kept and checked only after the value is deleted, so the made-up port is gone
    // by then.
    const bool whilePresent = listed();
    RegDeleteValueW(key, name);
    RegCloseKey(key);
    EXPECT_TRUE(whilePresent);
    EXPECT_FALSE(listed());
}
#endif

// Either form: tcp:// (Modbus RTU over TCP, the port required) and mbtcp:// (Modbus TCP,
// 502 unless given); a device path is no network port.
TEST(NetworkPorts, NamesParsedStrictly)
{
    using P = NetworkProtocol;
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        // Sixteen bits hold at most 65535, so 70000 must be refused rather than wrap round to
        // 4464.
        quint16 port;
        NetworkProtocol protocol;
        const char* device;  // as written back
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:4001", true, "127.0.0.1", 4001, P::rtuOverTcp, "tcp://127.0.0.1:4001"},
        {"TCP://server.plant:502", true, "server.plant", 502, P::rtuOverTcp, "tcp://server.plant:502"},
        {"tcp://[::1]:4001", true, "::1", 4001, P::rtuOverTcp, "tcp://[::1]:4001"},
        {"tcp://127.0.0.1", false, "", 0, P::rtuOverTcp, ""},
        {"tcp://127.0.0.1:0", false, "", 0, P::rtuOverTcp, ""},
        {"tcp://127.0.0.1:70000", false, "", 0, P::rtuOverTcp, ""},
        {"tcp://:4001", false, "", 0, P::rtuOverTcp, ""},
        {"tcp://user@host:4001", false, "", 0, P::rtuOverTcp, ""},
        {"tcp://host:4001/path", false, "", 0, P::rtuOverTcp, ""},
        {"mbtcp://10.0.0.7", true, "10.0.0.7", 502, P::modbusTcp, "mbtcp://10.0.0.7:502"},
        {"MBTCP://gw.plant:1502", true, "gw.plant", 1502, P::modbusTcp, "mbtcp://gw.plant:1502"},
        {"mbtcp://[::1]", true, "::1", 502, P::modbusTcp, "mbtcp://[::1]:502"},
        {"mbtcp://", false, "", 0, P::modbusTcp, ""},
        {"mbtcp://gw:0", false, "", 0, P::modbusTcp, ""},
        {"mbtcp://gw/path", false, "", 0, P::modbusTcp, ""},
    };
    for (const Case& c : cases) {
        QString host;
        quint16 port = 0;
        // Starts from the wrong protocol, so the comparison below passes only if the parser really
        // writes its result.
        NetworkProtocol protocol = c.protocol == P::modbusTcp ? P::rtuOverTcp : P::modbusTcp;  // the other one
        const QString text = QString::fromLatin1(c.text);
        EXPECT_TRUE(isNetworkPort(text)) << c.text;
        EXPECT_EQ(isModbusTcpPort(text), c.protocol == P::modbusTcp) << c.text;
        ASSERT_EQ(parseNetworkPort(text, host, port, &protocol), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_EQ(protocol, c.protocol) << c.text;
        EXPECT_EQ(networkPortDevice(host, port, protocol), QString::fromLatin1(c.device)) << c.text;
    }
    QString host;
    quint16 port = 0;
    EXPECT_FALSE(isNetworkPort(QStringLiteral("/dev/ttyUSB0")));
    EXPECT_FALSE(parseNetworkPort(QStringLiteral("/dev/ttyUSB0"), host, port));
}

TEST(PortWatcher, ReportsOnlyChanges)
{
    // Declared before the watcher, so it is destroyed after it and the watcher doesn't outlive the
    // fake list.
    FakeEnumeration fake;
    fake.ports = {plainPort(QStringLiteral("ttyS0"))};
    PortWatcher watcher;
    QSignalSpy changed(&watcher, &PortWatcher::changed);
    watcher.refresh();
    ASSERT_EQ(changed.count(), 1);  // the first list is news
    // The same list again must stay silent, so the count remains 1.
    watcher.refresh();
    EXPECT_EQ(changed.count(), 1);
    fake.ports << usbPort(QStringLiteral("ttyUSB0"));  // plugged in
    watcher.refresh();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(watcher.ports().size(), 2);
    fake.ports.removeFirst();  // gone
    watcher.refresh();
    ASSERT_EQ(changed.count(), 3);
    // The signal carries the whole new list, not just the port that came or went.
    EXPECT_EQ(changed.last().at(0).value<QList<SystemPort>>(), fake.ports);

    // Started, it looks by itself.
    watcher.start(10);
    // No event loop runs between start() and wait(), so the emptied list can only be noticed by
    // the watcher's own later look, inside wait().
    fake.ports.clear();
    EXPECT_TRUE(changed.wait(5000));
    EXPECT_TRUE(watcher.ports().isEmpty());
    watcher.stop();
}
