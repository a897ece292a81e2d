#include "link/port_list.h"

#include "modbus/mbap.h"

#include "link/comport.h"
#include "link/usb_latency.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#ifndef Q_OS_WIN
#include <QSerialPortInfo>
#endif
#include <QUrl>
#include <algorithm>

namespace {

// Holds the enumerator that setPortEnumerator replaces and systemPorts calls; an empty one means
// the system's own.
PortEnumerator& enumeratorInUse()
{
    static PortEnumerator enumerator;
    return enumerator;
}

QString hex4(int v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
}

}  // namespace

QString SystemPort::usbIds() const
{
    if (vendorId < 0 || productId < 0)
        return QString();
    return hex4(vendorId) + u':' + hex4(productId);
}

QString SystemPort::label() const
{
    QStringList parts;
    // Blank parts and repeats are dropped, so a description equal to the manufacturer shows once.
    for (const QString& part : {description, manufacturer, serialNumber})
        if (!part.trimmed().isEmpty() && !parts.contains(part.trimmed()))
            parts << part.trimmed();
    return parts.isEmpty() ? name : name + QStringLiteral(" — ") + parts.join(QStringLiteral(", "));
}

QString SystemPort::latencyWarning() const
{
    // The leading :: is needed: inside the class the bare name finds this member, not the free
    // function.
    return latencyMs > lowLatencyMs ? ::latencyWarning(device, latencyMs) : QString();
}

QList<SystemPort> enumerateSystemPorts()
{
    // Stable names: the links under /dev/serial/by-id, by the device they lead to.
    QMap<QString, QString> stable;
#ifdef Q_OS_LINUX
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    // QDir::System lets links to device nodes into the listing. Entries come sorted by name, and
    // the first link to a device wins when several lead there.
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (const QString target = link.canonicalFilePath(); !target.isEmpty() && !stable.contains(target))
            stable.insert(target, link.absoluteFilePath());
#endif
#ifdef Q_OS_WIN
    QList<SystemPort> ports = windowsSerialPorts();
#else
    QList<SystemPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SystemPort port;
        port.name = info.portName();
        port.device = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            port.vendorId = info.vendorIdentifier();
            port.productId = info.productIdentifier();
        }
        // Both sides use the canonical path, or the lookup would miss; a port without a link gets
        // an empty name.
        port.stableDevice = stable.value(QFileInfo(port.device).canonicalFilePath());
        ports << port;
    }
#endif
    // The order is by text, so COM10 comes before COM2. PortWatcher compares whole lists, so a
    // steady order also matters there.
    std::sort(ports.begin(), ports.end(), [](const SystemPort& a, const SystemPort& b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    // The latency takes part in SystemPort's equality, so a changed timer counts as a changed
    // list.
    for (SystemPort& port : ports) {
        const UsbLatency latency = readUsbLatency(port.device);
        port.latencyMs = latency.known ? latency.ms : -1;
    }
    return ports;
}

bool parseDeviceInstanceId(const QString& id, SystemPort& port)
{
    // The ids are joined by '&' in USB ids and by '+' in FTDIBUS ids. Four hex digits are
    // required, so the conversions below cannot fail.
    static const QRegularExpression ids(QStringLiteral("VID_([0-9A-F]{4})[&+]PID_([0-9A-F]{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = ids.match(id);
    if (!match.hasMatch())
        return false;
    port.vendorId = match.captured(1).toInt(nullptr, 16);
    port.productId = match.captured(2).toInt(nullptr, 16);
    // The serial number: the instance part of a USB id unless Windows made it up
    // (those hold '&'); an FTDI bus id carries it with the channel letter appended.
    const QStringList parts = id.split(u'\\');
    // Cleared first, so an id without a usable serial number leaves no older one behind.
    port.serialNumber.clear();
    if (parts.size() >= 3 && parts[0].compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0 &&
        !parts[2].contains(u'&'))
        port.serialNumber = parts[2];
    // For FTDIBUS\VID_0403+PID_6001+A10K7XYZA\0000 the third field is A10K7XYZA, and without its
    // last letter it gives A10K7XYZ. value(1) is empty when the id has no backslash.
    const QStringList fields = parts.value(1).split(u'+');
    if (parts[0].compare(QLatin1String("FTDIBUS"), Qt::CaseInsensitive) == 0 && fields.size() >= 3 &&
        fields[2].size() > 1)
        port.serialNumber = fields[2].chopped(1);
    return true;
}

void setPortEnumerator(PortEnumerator enumerator)
{
    enumeratorInUse() = std::move(enumerator);
}

QList<SystemPort> systemPorts()
{
    return enumeratorInUse() ? enumeratorInUse()() : enumerateSystemPorts();
}

namespace {

const QLatin1String rtuOverTcpScheme("tcp://");
const QLatin1String modbusTcpScheme("mbtcp://");

}  // namespace

// Looks at the scheme only: a malformed address still counts as a network port, and
// parseNetworkPort decides whether it can be used.
bool isNetworkPort(const QString& device)
{
    return device.trimmed().startsWith(rtuOverTcpScheme, Qt::CaseInsensitive) || isModbusTcpPort(device);
}

bool isModbusTcpPort(const QString& device)
{
    return device.trimmed().startsWith(modbusTcpScheme, Qt::CaseInsensitive);
}

bool parseNetworkPort(const QString& device, QString& host, quint16& port, NetworkProtocol* protocol)
{
    if (!isNetworkPort(device))
        return false;
    const bool modbusTcp = isModbusTcpPort(device);
    const QUrl url(device.trimmed(), QUrl::StrictMode);
    const int number = url.port(modbusTcp ? modbusTcpPort : -1);
    // User info, a query, a fragment or a path other than "/" is refused. The outputs are written
    // only after this check, so a failure leaves them as they were.
    if (!url.isValid() || url.host().isEmpty() || number <= 0 || !url.userInfo().isEmpty() ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        return false;
    host = url.host();
    port = static_cast<quint16>(number);
    if (protocol)
        *protocol = modbusTcp ? NetworkProtocol::modbusTcp : NetworkProtocol::rtuOverTcp;
    return true;
}

QString networkPortDevice(const QString& host, quint16 port, NetworkProtocol protocol)
{
    // A colon in the host means IPv6, which needs brackets to keep its colons apart from the
    // port's.
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    const QLatin1String scheme = protocol == NetworkProtocol::modbusTcp ? modbusTcpScheme : rtuOverTcpScheme;
    return QStringLiteral("%1%2:%3").arg(scheme, h).arg(port);
}

bool applyPortName(const QString& port, ComportSettings& settings, QString& error)
{
    const QString upper = port.toUpper();
    const QString digits = upper.mid(3);
    // At most five digits keep toInt in range, and the ASCII test is there because isDigit also
    // accepts digits of other scripts. COM123456 is thus no COM name and is taken as a device
    // path.
    const bool comName = upper.startsWith(QStringLiteral("COM")) && !digits.isEmpty() && digits.size() < 6 &&
                         std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    const int number = comName ? digits.toInt() : 0;
#ifdef Q_OS_WIN
    // COM10 and up are Windows devices: they go behind the first port name like a device path.
    const bool windowsDevice = comName && number > portNameCount;
#else
    const bool windowsDevice = false;
#endif
    if (comName && !windowsDevice) {
        if (number < 1 || number > portNameCount) {
            error = QStringLiteral("'%1' is not a port: COM1 ... COM9, or a device path").arg(port);
            return false;
        }
        settings.portIndex = number - 1;
        // With no chosen device the port is reported by its name; an entry in portPaths for that
        // name stays and still applies.
        settings.portChoice.clear();
        return true;
    }
    if (port.isEmpty()) {
        error = QStringLiteral("no port name or device path");
        return false;
    }
    QString host;
    quint16 tcpPort = 0;
    if (isNetworkPort(port) && !parseNetworkPort(port, host, tcpPort)) {
        error = QStringLiteral("'%1' is not a network port: tcp://HOST:PORT or mbtcp://HOST[:PORT]").arg(port);
        return false;
    }
    // A device path goes behind the first port name, as the settings file's [PortPaths] would put it.
    settings.portIndex = 0;
    settings.portPaths[portName(0)] = port;
    settings.portChoice = port;  // reported as given
    return true;
}

QString portArgumentOf(const ComportSettings& settings)
{
    const QString name = portName(settings.portIndex);
    const QString device = settings.portPaths.value(name);
    return device.isEmpty() ? name : device;
}

int assignPortName(ComportSettings& settings, const QString& device, const QList<SystemPort>& present)
{
    // Names compare without case, and an entry with a blank path counts as free.
    auto hasEntry = [&](int i) {
        for (auto it = settings.portPaths.cbegin(); it != settings.portPaths.cend(); ++it)
            if (it.key().compare(portName(i), Qt::CaseInsensitive) == 0 && !it.value().trimmed().isEmpty())
                return true;
        return false;
    };
    auto systemHas = [&](const QString& d) {
        return std::any_of(present.begin(), present.end(),
                           [&](const SystemPort& p) { return p.device == d || p.stableDevice == d; });
    };
    auto choose = [&](int i, bool map) {
        if (map) {
            // One entry per name: a differently spelled key is replaced.
            for (auto it = settings.portPaths.begin(); it != settings.portPaths.end();)
                it = it.key().compare(portName(i), Qt::CaseInsensitive) == 0 ? settings.portPaths.erase(it)
                                                                              : std::next(it);
            settings.portPaths.insert(portName(i), device);
        }
        settings.portIndex = i;
        settings.portChoice = device;
        return i;
    };
    // A name that already leads to the device is reused without touching the map, so choosing the
    // same port again adds no second entry.
    for (int i = 0; i < portNameCount; ++i)
        if (portDevice(i, settings.portPaths) == device)
            return choose(i, false);
    // The empty map gives the name's own device. Skipping names whose device is present keeps a
    // real port from being hidden behind another path.
    for (int i = 0; i < portNameCount; ++i)
        if (!hasEntry(i) && !systemHas(portDevice(i, {})))
            return choose(i, true);
    for (int i = 0; i < portNameCount; ++i)
        if (!hasEntry(i))
            return choose(i, true);
    // Every name has an entry by now, so the current one's is overwritten; an index out of range
    // falls back to the first name.
    const int current = settings.portIndex >= 0 && settings.portIndex < portNameCount ? settings.portIndex : 0;
    return choose(current, true);
}

QString chosenDevice(const ComportSettings& settings)
{
    const QString choice = settings.portChoice.trimmed();
    return !choice.isEmpty() && portDevice(settings.portIndex, settings.portPaths) == choice ? choice : QString();
}

QString chosenPortText(const ComportSettings& settings)
{
    const QString device = chosenDevice(settings);
    if (!device.isEmpty())
        return device;
    return portLabel(portName(settings.portIndex), portDevice(settings.portIndex, settings.portPaths));
}

PortWatcher::PortWatcher(QObject* parent) : QObject(parent)
{
    connect(&timer_, &QTimer::timeout, this, &PortWatcher::refresh);
}

// The first refresh runs inside this call, so connect to changed() before starting to get the
// initial list.
void PortWatcher::start(int intervalMs)
{
    timer_.start(intervalMs);
    refresh();
}

void PortWatcher::stop()
{
    timer_.stop();
}

void PortWatcher::refresh()
{
    QList<SystemPort> now = systemPorts();
    // known_ lets the first enumeration be announced even when it is empty and so equals the
    // initial ports_. It survives stop(), so a restart with an unchanged list emits nothing.
    if (known_ && now == ports_)
        return;
    known_ = true;
    // Stored before the signal, so a slot that calls ports() sees the new list.
    ports_ = std::move(now);
    emit changed(ports_);
}
