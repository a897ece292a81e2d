// The serial ports the system has, and how a chosen one is kept behind one of
// the names COM1..COM9 ([PortPaths]) so that the settings' three keys stay valid.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "link/settings_file.h"

struct SystemPort {
    QString name;          // "ttyUSB0", "COM3"
    QString device;        // "/dev/ttyUSB0", "COM3"
    QString description;   // "FT232R USB UART"
    QString manufacturer;  // "FTDI"
    QString serialNumber;
    int vendorId = -1;     // USB ids, -1 when not USB
    int productId = -1;
    QString stableDevice;  // /dev/serial/by-id/... leading to device, when there is one
    int latencyMs = -1;    // a USB adapter's latency timer, -1 when the system does not tell

    bool operator==(const SystemPort&) const = default;
    // The device to keep in the settings: the stable name when there is one.
    QString preferredDevice() const { return stableDevice.isEmpty() ? device : stableDevice; }
    // "1a86:7523", empty when not USB.
    QString usbIds() const;
    // One line for a list: "ttyUSB0 — FT232R USB UART, FTDI, A12345".
    QString label() const;
    // Above lowLatencyMs: what the latency costs and the fix; else empty.
    QString latencyWarning() const;
};

using PortEnumerator = std::function<QList<SystemPort>()>;

// The ports the system reports, sorted by name: on Windows the SERIALCOMM
// device map with what the Setup API knows of each port; elsewhere
// QSerialPortInfo, with the /dev/serial/by-id names on Linux.
QList<SystemPort> enumerateSystemPorts();
#ifdef Q_OS_WIN
QList<SystemPort> windowsSerialPorts();
#endif
// Fills the USB ids and the serial number of `port` from a Windows device
// instance id ("USB\VID_0403&PID_6001\A10K7XYZ", "FTDIBUS\VID_0403+PID_6001+A10K7XYZA\0000");
// false, changing nothing, when the id names no USB device.
bool parseDeviceInstanceId(const QString& id, SystemPort& port);
// The enumeration in use: enumerateSystemPorts unless a test set another.
// An empty enumerator restores the system's.
void setPortEnumerator(PortEnumerator enumerator);
QList<SystemPort> systemPorts();

// A port on the network: a serial device server passing RTU frames over raw TCP
// ("tcp://HOST:PORT"), or a Modbus TCP gateway ("mbtcp://HOST[:PORT]", port 502
// unless given) that speaks Modbus TCP and forwards to its RTU line.
enum class NetworkProtocol { rtuOverTcp, modbusTcp };
bool isNetworkPort(const QString& device);
bool isModbusTcpPort(const QString& device);
// HOST, PORT and the protocol of either form (IPv6 hosts in brackets); false when malformed.
bool parseNetworkPort(const QString& device, QString& host, quint16& port, NetworkProtocol* protocol = nullptr);
QString networkPortDevice(const QString& host, quint16 port, NetworkProtocol protocol = NetworkProtocol::rtuOverTcp);

// Points settings at port as ramvel_cli's --port and a plant's line name it: COMn
// (COM1..COM9; on Windows COM10 and up are devices), else a device path or a
// network port, which goes behind COM1. False with error when the name is no port.
bool applyPortName(const QString& port, ComportSettings& settings, QString& error);
// The settings' port as applyPortName takes it back: the device [PortPaths] puts
// behind the port name, else the name ("COM3").
QString portArgumentOf(const ComportSettings& settings);

// Puts `device` behind a port name and makes it the chosen port (portChoice): the
// name that already leads there; else the first name without a [PortPaths] entry
// whose own device the system does not have; else the first name without an entry;
// else the chosen name. Returns the index (0..8).
int assignPortName(ComportSettings& settings, const QString& device, const QList<SystemPort>& present);

// The device the user chose (portChoice) while the settings' port still leads
// there; empty when a name was chosen or the choice no longer holds.
QString chosenDevice(const ComportSettings& settings);
// The port as the user chose it, for the window and ramvel_cli: the chosen device
// ("COM10", "tcp://10.0.0.7:4001", "/dev/ttyUSB0"), else the port name as the
// port layer reports it (portLabel: "COM1 (/dev/ttyS0)").
QString chosenPortText(const ComportSettings& settings);

// Watches the enumeration while started: emits changed() when the list differs
// from the last one (an adapter plugged in or out).
class PortWatcher : public QObject {
    Q_OBJECT
public:
    explicit PortWatcher(QObject* parent = nullptr);
    void start(int intervalMs = 1000);
    void stop();
    // Enumerates now; emits changed() when the list differs.
    void refresh();
    const QList<SystemPort>& ports() const { return ports_; }

signals:
    void changed(const QList<SystemPort>& ports);

private:
    QTimer timer_;
    QList<SystemPort> ports_;
    bool known_ = false;
};
