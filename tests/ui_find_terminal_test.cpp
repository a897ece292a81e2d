// Finding the terminal from the window: the system's ports and network ports in
// "Параметры порта", and "&Найти терминал…" with its dialog.
#include "files/config_file.h"
#include "link/comport.h"
#include "link/port_list.h"
#include "simport/sim_transport.h"
#include "tests/support/qt_files.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/sim_process.h"
#include "ui/comport_options_dialog.h"
#include "ui/main_form.h"
#include "ui/scan_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Replaces the system's list of ports for as long as the object lives. The hook reads `ports` at
// each call, so a test can plug an adapter in or out by changing the list while a dialog is open.
// The hook holds `this`, so the object must not move, and the destructor takes the hook out before
// the list is gone.
struct FakeEnumeration {
    QList<SystemPort> ports;
    FakeEnumeration() { setPortEnumerator([this] { return ports; }); }
    ~FakeEnumeration() { setPortEnumerator({}); }
};

SystemPort port(const QString& name, const QString& description = {})
{
    SystemPort p;
    p.name = name;
    p.device = QStringLiteral("/dev/") + name;
    p.description = description;
    return p;
}

QStringList entries(const QComboBox& box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts << box.itemText(i);
    return texts;
}

// The nine fixed names take the indexes 0 to 8 of the box, so the first entry after them has index
// 9.
QStringList comNames()
{
    QStringList names;
    for (int i = 1; i <= 9; ++i)
        names << QStringLiteral("COM%1").arg(i);
    return names;
}

// A line that never opens, for "x".
class RefusingLine : public SerialTransport {
public:
    bool open(const QString&, int, QString& reason) override
    {
        reason = QStringLiteral("x");
        return false;
    }
    void close() override {}
    bool isOpen() const override { return false; }
    bool writeFrame(const QByteArray&) override { return false; }
};

// The order of the members matters: `fake` is constructed before `dialog` and destroyed after it,
// so the dialog does not see the real ports of the test machine at any time.
class PortChoice : public testing::Test {
protected:
    // Runs the dialog; `whileUp` acts on it once it is up, then OK is pressed.
    bool runWith(const std::function<void()>& whileUp, QPushButton* press = nullptr)
    {
        // execute() blocks until the dialog closes, so the work is queued first and runs from the
        // dialog's own event loop. Without the click at the end the call would not return.
        QTimer::singleShot(0, &dialog, [&, whileUp, press] {
            whileUp();
            (press ? press : dialog.bOK)->click();
        });
        // True after OK, with the choice stored in `settings`; false when the button pressed was
        // Cancel.
        return dialog.execute(settings);
    }

    FakeEnumeration fake;
    RecordingDialogs boxes;
    TComportOptions dialog;
    ComportSettings settings;
};

}  // namespace

TEST_F(PortChoice, SystemPortsAreListedAndAChosenOneIsKeptBehindAPortName)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "device paths of POSIX systems";
#endif
    fake.ports = {port(QStringLiteral("ttyS0")), port(QStringLiteral("ttyUSB0"), QStringLiteral("USB-Serial"))};
    settings.portPaths.insert(QStringLiteral("COM5"), QStringLiteral("/dev/ttyACM0"));
    dialog.fill(settings);
    QStringList shown;
    ASSERT_TRUE(runWith([&] {
        shown = entries(*dialog.cbComport);
        dialog.cbComport->setCurrentIndex(dialog.cbComport->findText(QStringLiteral("ttyUSB0 — USB-Serial")));
    }));
    // ttyS0 is COM1 already; the adapter comes after the names, then the network entry.
    EXPECT_EQ(shown, (comNames() + QStringList{QStringLiteral("ttyUSB0 — USB-Serial"), QStringLiteral("Сетевой порт…")}));
    EXPECT_EQ(dialog.cbComport->itemData(4, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyACM0"));
    // COM2 leads to /dev/ttyS1, which this system does not have: the adapter goes there.
    EXPECT_EQ(settings.portIndex, 1);
    EXPECT_EQ(settings.portPaths.value(QStringLiteral("COM2")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(settings.portPaths.value(QStringLiteral("COM5")), QStringLiteral("/dev/ttyACM0"));

    // Shown again, the adapter is shown as chosen, though COM2 leads to it.
    QString selected;
    ASSERT_TRUE(runWith([&] {
        shown = entries(*dialog.cbComport);
        selected = dialog.cbComport->currentText();
    }));
    EXPECT_EQ(shown, (comNames() + QStringList{QStringLiteral("ttyUSB0 — USB-Serial"), QStringLiteral("Сетевой порт…")}));
    EXPECT_EQ(selected, QStringLiteral("ttyUSB0 — USB-Serial"));
    EXPECT_EQ(settings.portIndex, 1);
    EXPECT_EQ(chosenPortText(settings), QStringLiteral("/dev/ttyUSB0"));
    // The port layer names it so in its reports (a port's error, a lost line).
    const auto reported = [&] {
        TComPort port;
        port.setTransportFactory([](const QString&) { return std::make_unique<RefusingLine>(); });
        port.setPortPaths(settings.portPaths);
        port.setPortChoice(settings.portChoice);
        EXPECT_FALSE(port.open(settings.portIndex, 9600));
        return port.lastError();
    };
    EXPECT_EQ(reported(), QStringLiteral("/dev/ttyUSB0: x"));

    // In the settings file: the three keys as other programs read them, the device under [PortPaths],
    // and the choice itself.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ramvel_tools.INI"));
    ASSERT_TRUE(writeSettings(path, settings));
    EXPECT_EQ(readAll(path), QByteArray("[ComportSettings]\nComport=1\nBaudrate=1\nDevice=1\nPortChoice=/dev/ttyUSB0\n"
                                        "[PortPaths]\nCOM2=/dev/ttyUSB0\nCOM5=/dev/ttyACM0\n"));
    EXPECT_TRUE(boxes.boxes.isEmpty());

    // A name chosen again is the name: COM2, not the device behind it.
    ASSERT_TRUE(runWith([&] { dialog.cbComport->setCurrentIndex(1); }));
    EXPECT_EQ(settings.portChoice, QString());
    EXPECT_EQ(chosenPortText(settings), QStringLiteral("COM2 (/dev/ttyUSB0)"));
    EXPECT_EQ(reported(), QStringLiteral("COM2 (/dev/ttyUSB0): x"));
}

// COM10 (a Windows port beyond the nine names) is shown as COM10 when the dialog opens
// again, in a later run too, and reported as COM10; the file keeps Comport and PortPaths.
TEST_F(PortChoice, APortBeyondTheNineNamesIsShownAsChosen)
{
    SystemPort com10;
    com10.name = com10.device = QStringLiteral("COM10");
    com10.description = QStringLiteral("USB Serial Port");
    fake.ports = {com10};
    dialog.fill(settings);
    ASSERT_TRUE(runWith([&] { dialog.cbComport->setCurrentIndex(dialog.cbComport->findData(QStringLiteral("COM10"))); }));
    EXPECT_EQ(settings.portIndex, 0);
    EXPECT_EQ(settings.portPaths.value(QStringLiteral("COM1")), QStringLiteral("COM10"));
    EXPECT_EQ(chosenPortText(settings), QStringLiteral("COM10"));
    EXPECT_EQ(portLabel(portName(0), portDevice(0, settings.portPaths)), QStringLiteral("COM10"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ramvel_tools.INI"));
    ASSERT_TRUE(writeSettings(path, settings));
    const ComportSettings again = readSettings(path);
    EXPECT_EQ(again, settings);
    TComportOptions later;
    later.fill(again);
    QString selected;
    QTimer::singleShot(0, &later, [&] {
        selected = later.cbComport->currentText();
        later.bCancel->click();
    });
    ComportSettings target = again;
    EXPECT_FALSE(later.execute(target));
    EXPECT_EQ(selected, QStringLiteral("COM10 — USB Serial Port"));

    // Another program that moved Comport elsewhere: its choice stands, not ours.
    ComportSettings moved = again;
    moved.portIndex = 3;
    EXPECT_EQ(chosenPortText(moved), portLabel(QStringLiteral("COM4"), portDevice(3, moved.portPaths)));
}

// A USB adapter slower than 2 ms: its entry's tooltip says what it costs and the
// fix, also when a port name leads to it; a fast one only names its device.
TEST_F(PortChoice, SlowUsbAdapterSaysWhatItCostsAndTheFix)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "device paths of POSIX systems";
#endif
    SystemPort slow = port(QStringLiteral("ttyUSB0"), QStringLiteral("FT232R USB UART"));
    slow.latencyMs = 16;
    SystemPort fast = port(QStringLiteral("ttyUSB1"), QStringLiteral("FT232R USB UART"));
    fast.latencyMs = 1;
    SystemPort named = port(QStringLiteral("ttyUSB2"));
    named.latencyMs = 16;
    fake.ports = {slow, fast, named};
    settings.portPaths.insert(QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB2"));
    dialog.fill(settings);
    QString slowTip, fastTip, namedTip;
    ASSERT_TRUE(runWith([&] {
        slowTip = dialog.cbComport->itemData(dialog.cbComport->findText(QStringLiteral("ttyUSB0 — FT232R USB UART")),
                                             Qt::ToolTipRole).toString();
        fastTip = dialog.cbComport->itemData(dialog.cbComport->findText(QStringLiteral("ttyUSB1 — FT232R USB UART")),
                                             Qt::ToolTipRole).toString();
        namedTip = dialog.cbComport->itemData(2, Qt::ToolTipRole).toString();
    }));
    EXPECT_TRUE(slowTip.startsWith(QStringLiteral("/dev/ttyUSB0\nUSB-адаптер /dev/ttyUSB0 задерживает принятые байты до 16 мс")))
        << slowTip.toStdString();
    EXPECT_TRUE(slowTip.contains(QStringLiteral("ATTR{latency_timer}=\"1\"")));
    EXPECT_EQ(fastTip, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_TRUE(namedTip.contains(QStringLiteral("USB-адаптер /dev/ttyUSB2"))) << namedTip.toStdString();
}

// Under --simulate the port names lead to the simulated terminal: their tooltips say so
// while the dialog is up too.
TEST_F(PortChoice, PortNamesOfTheSimulatorSaySoWhileShown)
{
    struct Simulating {
        Simulating() { setSimulatedPorts(true); }
        ~Simulating() { setSimulatedPorts(false); }
    } simulating;
    fake.ports = {port(QStringLiteral("ttyS0"))};
    dialog.fill(settings);
    QStringList tips;
    EXPECT_FALSE(runWith([&] {
        for (int i = 0; i < portNameCount; ++i)
            tips << dialog.cbComport->itemData(i, Qt::ToolTipRole).toString();
    }, dialog.bCancel));
    EXPECT_EQ(tips, QStringList(portNameCount, simulatedPortTip));
}

TEST_F(PortChoice, ListFollowsAdaptersPluggedInAndOutWhileOpen)
{
    fake.ports = {};
    dialog.fill(settings);
    QStringList before, plugged, unplugged;
    // Starts at 0, a valid index, so that the -1 expected at the end can only have come from the
    // dialog.
    int selectedAfterUnplug = 0;
    EXPECT_FALSE(runWith([&] {
        before = entries(*dialog.cbComport);
        // The spy is set up before the list changes, otherwise a quick signal could be missed. An
        // ASSERT that fails in here leaves only the lambda; runWith still presses the button, so
        // the dialog does not hang.
        QSignalSpy changed(&dialog.portWatcher(), &PortWatcher::changed);
        fake.ports = {port(QStringLiteral("ttyACM3"), QStringLiteral("Adapter"))};
        ASSERT_TRUE(changed.wait(5000));  // found by the dialog's own watcher
        plugged = entries(*dialog.cbComport);
        // Index 9 is the adapter, right after COM1 to COM9. It is selected so that unplugging it
        // removes the current entry.
        dialog.cbComport->setCurrentIndex(9);
        fake.ports.clear();
        ASSERT_TRUE(changed.wait(5000));
        unplugged = entries(*dialog.cbComport);
        selectedAfterUnplug = dialog.cbComport->currentIndex();
    }, dialog.bCancel));
    EXPECT_EQ(before, (comNames() + QStringList{QStringLiteral("Сетевой порт…")}));
    EXPECT_EQ(plugged, (comNames() + QStringList{QStringLiteral("ttyACM3 — Adapter"), QStringLiteral("Сетевой порт…")}));
    EXPECT_EQ(unplugged, before);
    EXPECT_EQ(selectedAfterUnplug, -1);  // the chosen adapter is gone: no selection
}

// An adapter plugged in before the chosen network port moves its entry: "Сетевой порт…"
// still offers that port, and cancelled it goes back to it.
TEST_F(PortChoice, CancelledNetworkPortGoesBackToTheChoiceThoughAnAdapterCameBeforeIt)
{
    fake.ports = {};
    dialog.fill(settings);
    const QString server = QStringLiteral("tcp://127.0.0.1:4001");
    QString offered, selected;
    ASSERT_TRUE(runWith([&] {
        QTimer::singleShot(0, dialog.NetworkPort, [&] {
            dialog.NetworkPort->leHost->setText(QStringLiteral("127.0.0.1"));
            dialog.NetworkPort->bOK->click();
        });
        dialog.cbComport->setCurrentIndex(dialog.networkEntry());
        dialog.cbComportActivated(dialog.networkEntry());
        QSignalSpy changed(&dialog.portWatcher(), &PortWatcher::changed);
        fake.ports = {port(QStringLiteral("ttyACM3"), QStringLiteral("Adapter"))};
        ASSERT_TRUE(changed.wait(5000));
        ASSERT_EQ(dialog.cbComport->findData(server), portNameCount + 1);  // after the adapter now
        dialog.NetworkPort->leHost->clear();
        QTimer::singleShot(0, dialog.NetworkPort, [&] {
            offered = dialog.NetworkPort->device();
            dialog.NetworkPort->bCancel->click();
        });
        dialog.cbComport->setCurrentIndex(dialog.networkEntry());
        dialog.cbComportActivated(dialog.networkEntry());
        selected = dialog.cbComport->currentText();
    }));
    EXPECT_EQ(offered, server);
    EXPECT_EQ(selected, server);
    EXPECT_EQ(portDevice(settings.portIndex, settings.portPaths), server);
}

TEST_F(PortChoice, NetworkPortIsAskedForAndKept)
{
    fake.ports = {};
    dialog.fill(settings);
    // Cancelled: the selection goes back.
    ASSERT_TRUE(runWith([&] {
        dialog.cbComport->setCurrentIndex(2);
        QTimer::singleShot(0, dialog.NetworkPort, [&] { dialog.NetworkPort->bCancel->click(); });
        dialog.cbComport->setCurrentIndex(dialog.networkEntry());
        dialog.cbComportActivated(dialog.networkEntry());
    }));
    EXPECT_EQ(settings.portIndex, 2);
    EXPECT_TRUE(settings.portPaths.isEmpty());

    // Entered: the server becomes an entry and goes behind a port name on OK.
    QString selected;
    ASSERT_TRUE(runWith([&] {
        QTimer::singleShot(0, dialog.NetworkPort, [&] {
            dialog.NetworkPort->leHost->setText(QStringLiteral("127.0.0.1"));
            dialog.NetworkPort->sePort->setValue(4001);
            dialog.NetworkPort->bOK->click();
        });
        dialog.cbComport->setCurrentIndex(dialog.networkEntry());
        dialog.cbComportActivated(dialog.networkEntry());
        selected = dialog.cbComport->currentText();
    }));
    EXPECT_EQ(selected, QStringLiteral("tcp://127.0.0.1:4001"));
    ASSERT_GE(settings.portIndex, 0);
    EXPECT_EQ(portDevice(settings.portIndex, settings.portPaths), QStringLiteral("tcp://127.0.0.1:4001"));

    // A Modbus TCP gateway: chosen in the same dialog, its usual port 502 offered.
    ASSERT_TRUE(runWith([&] {
        QTimer::singleShot(0, dialog.NetworkPort, [&] {
            EXPECT_EQ(dialog.NetworkPort->cbProtocol->currentText(), QStringLiteral("RTU поверх TCP (сервер порта)"));
            dialog.NetworkPort->cbProtocol->setCurrentIndex(
                dialog.NetworkPort->cbProtocol->findText(QStringLiteral("Modbus TCP (шлюз)")));
            EXPECT_EQ(dialog.NetworkPort->sePort->value(), 502);
            dialog.NetworkPort->leHost->setText(QStringLiteral("10.0.0.9"));
            dialog.NetworkPort->bOK->click();
        });
        dialog.cbComport->setCurrentIndex(dialog.networkEntry());
        dialog.cbComportActivated(dialog.networkEntry());
        selected = dialog.cbComport->currentText();
    }));
    EXPECT_EQ(selected, QStringLiteral("mbtcp://10.0.0.9:502"));
    EXPECT_EQ(portDevice(settings.portIndex, settings.portPaths), QStringLiteral("mbtcp://10.0.0.9:502"));
    // Asked again, the dialog shows the gateway.
    QTimer::singleShot(0, dialog.NetworkPort, [&] { dialog.NetworkPort->bCancel->click(); });
    dialog.NetworkPort->execute(QStringLiteral("mbtcp://10.0.0.9:502"));
    EXPECT_EQ(dialog.NetworkPort->cbProtocol->currentText(), QStringLiteral("Modbus TCP (шлюз)"));
    EXPECT_EQ(dialog.NetworkPort->leHost->text(), QStringLiteral("10.0.0.9"));

    // An empty host is refused with a box and the dialog stays.
    dialog.NetworkPort->leHost->clear();
    QTimer::singleShot(0, dialog.NetworkPort, [&] {
        dialog.NetworkPort->bOK->click();
        EXPECT_TRUE(dialog.NetworkPort->isVisible());
        dialog.NetworkPort->bCancel->click();
    });
    EXPECT_EQ(dialog.NetworkPort->execute(QString()), QString());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Укажите адрес сервера, например 192.168.0.7")});
}

TEST(FindTerminal, ScanFromTheWindowTakesSpeedAndNumberIntoTheSettings)
{
    RecordingDialogs boxes;
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--match-speed", "--address", "12", "--baud", "19200", "--and", "--address", "30",
                           "--baud", "4800"}))
        << sim.error();
    QTemporaryDir dir;
    MainFormOptions options;
    options.settingsPath = dir.filePath(QStringLiteral("ramvel_tools.INI"));
    ASSERT_TRUE(writeAll(options.settingsPath, "[PortPaths]\nCOM1=" + QByteArray::fromStdString(sim.linkPath()) + "\n"));
    TMainForm form(options);

    // Under "&Терминал".
    QMenu* device = nullptr;
    for (QAction* a : form.menuBar()->actions())
        if (a->text() == QStringLiteral("&Терминал"))
            device = a->menu();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->actions().contains(form.FindTerminal));
    EXPECT_EQ(form.FindTerminal->text(), QStringLiteral("&Найти терминал…"));

    QStringList rows;
    const QString listFile = dir.filePath(QStringLiteral("found.csv"));
    QTimer::singleShot(0, form.ScanForm, [&] {
        TScanForm& scan = *form.ScanForm;
        EXPECT_FALSE(scan.bSave->isEnabled()) << "nothing found yet";
        scan.waitMs = 150;  // generous: the simulators share a busy test machine
        for (QCheckBox* box : scan.cbBauds)
            box->setChecked(box->text() == QStringLiteral("4800") || box->text() == QStringLiteral("19200"));
        scan.seFirst->setValue(10);
        scan.seLast->setValue(31);
        QSignalSpy finished(&scan.scan(), &TerminalScan::finished);
        scan.bStart->click();
        EXPECT_FALSE(scan.bStart->isEnabled());
        EXPECT_TRUE(scan.bStop->isEnabled());
        if (!finished.wait(30000)) {
            scan.bClose->click();
            return;
        }
        for (int r = 0; r < scan.lvFound->rowCount(); ++r)
            rows << scan.lvFound->item(r, 0)->text() + u'/' + scan.lvFound->item(r, 1)->text();
        // "Сохранить список…": the list as CSV, through the program's file dialog.
        EXPECT_EQ(scan.bSave->text(), QStringLiteral("Сохранить &список…"));
        EXPECT_TRUE(scan.bSave->isEnabled());
        boxes.saveAnswers << listFile;
        scan.bSave->click();
        scan.lvFound->selectRow(1);
        scan.bTake->click();
    });
    form.FindTerminal->trigger();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("4800/30"), QStringLiteral("19200/12")})) << sim.log();
    ASSERT_EQ(boxes.saveDialogs.size(), 1);
    EXPECT_EQ(boxes.saveDialogs[0].defaultSuffix, QStringLiteral("csv"));
    const QList<QByteArray> lines = readAll(listFile).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QByteArray("speed,number,exception,4,5,6,7,8,9,10,11"));
    EXPECT_TRUE(lines[1].startsWith("4800,30,,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("19200,12,,")) << lines[2].toStdString();
    EXPECT_EQ(form.portSettings().baudIndex, 2);  // 19200
    EXPECT_EQ(form.portSettings().deviceAddress, 12);
    EXPECT_EQ(form.ComportOptions->cbBaudrate->currentText(), QStringLiteral("19200"));
    EXPECT_EQ(form.ComportOptions->leDevice->text(), QStringLiteral("12"));
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.texts().join('\n').toStdString();

    // The found terminal answers the window's own Read all.
    form.DeviceRead->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.exchangeMode() == emIdle; }, 30000));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Чтение прошло успешно")});

    // Refused while an exchange runs.
    boxes.clear();
    form.DeviceRead->trigger();
    ASSERT_NE(form.exchangeMode(), emIdle);
    form.FindTerminal->trigger();
    ASSERT_FALSE(boxes.boxes.isEmpty());
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Невозможно выполнить поиск терминала во время обмена данными"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.exchangeMode() == emIdle; }, 30000));
}
