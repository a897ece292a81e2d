/*
 * Reads a USB serial adapter's latency timer, tries to lower it on Linux, and words the result for
 * the log. An opening calls lowerUsbLatency, which reads, writes and reads again; latencyNote then
 * turns the outcome into one line, and firstLatencyWarning lets the caller say it once per device.
 * Linux works on sysfs files and Windows only reads the registry; on other systems the latency
 * stays unknown. The sysfs root and the writer are process-wide and replaceable, so a substitute
 * must be set before the calls it is meant to affect.
 */
#include "link/usb_latency.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace {

// Returned by reference so that setSysfsRoot can assign through it; the static is built on first
// use.
QString& rootInUse()
{
    static QString root = QStringLiteral("/sys");
    return root;
}

bool writeSysfsValue(const QString& path, int ms, QString& reason)
{
    QFile file(path);
    // QFile buffers the write, so a refusal by the kernel may show only at flush; without that
    // check a rejected value would pass as written.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(ms) + '\n') < 0 || !file.flush()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

LatencyWriter& writerInUse()
{
    static LatencyWriter writer = writeSysfsValue;
    return writer;
}

#ifdef Q_OS_LINUX
// The adapter's latency_timer file: the USB serial device of that name, or the
// tty's device folder.
QString latencyFile(const QString& device)
{
    // A link such as one under /dev/serial/by-id is resolved to its target, since sysfs knows the
    // adapter by the kernel name, e.g. ttyUSB0. A path that does not exist resolves to empty, and
    // the name is then taken from the device as given.
    const QString real = QFileInfo(device).canonicalFilePath();
    const QString name = QFileInfo(real.isEmpty() ? device : real).fileName();
    if (name.isEmpty())
        return {};
    // For ttyUSB0 this tries /sys/bus/usb-serial/devices/ttyUSB0/latency_timer, then
    // /sys/class/tty/ttyUSB0/device/latency_timer; the first that exists wins.
    for (const QString& folder : {QStringLiteral("/bus/usb-serial/devices/"), QStringLiteral("/class/tty/")}) {
        const QString path = rootInUse() + folder + name +
                             (folder.startsWith(QLatin1String("/class")) ? QStringLiteral("/device") : QString()) +
                             QStringLiteral("/latency_timer");
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// ASYNC_LOW_LATENCY on the line, where its driver takes it (ftdi_sio then sets 1 ms).
bool askLowLatency(int fd)
{
    if (fd < 0)
        return false;
    serial_struct serial{};
    // The current settings are fetched first so that setting them back changes just the one flag.
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
}
#endif

#ifdef Q_OS_WIN
// The FTDI driver's key of the port named `device` ("COM3").
QString ftdiKeyOf(const QString& device, int* latency)
{
    const QString base = QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS");
    QSettings bus(base, QSettings::NativeFormat);
    for (const QString& id : bus.childGroups()) {
        bus.beginGroup(id);
        for (const QString& instance : bus.childGroups()) {
            const QString parameters = instance + QStringLiteral("/Device Parameters/");
            if (bus.value(parameters + QStringLiteral("PortName")).toString().compare(device, Qt::CaseInsensitive) == 0) {
                bool ok = false;
                *latency = bus.value(parameters + QStringLiteral("LatencyTimer")).toInt(&ok);
                bus.endGroup();
                // An entry for the port whose timer is missing or not a number gives an empty key,
                // which the caller takes as unknown.
                return ok ? base + u'\\' + id + u'\\' + instance + QStringLiteral("\\Device Parameters") : QString();
            }
        }
        bus.endGroup();
    }
    return {};
}
#endif

// The warning naming `file`, the adapter's latency_timer as read (empty: the usual place).
QString warningText(const QString& device, int ms, QString file)
{
    QString text = QStringLiteral("USB-адаптер %1 задерживает принятые байты до %2 мс (таймер задержки): "
                                  "каждый ответ приходит позже на время до %2 мс, быстрый обмен медленнее. ")
                       .arg(device)
                       .arg(ms);
#ifdef Q_OS_WIN
    Q_UNUSED(file);
    text += QStringLiteral("Исправление: Диспетчер устройств → Порты (COM и LPT) → порт → Свойства → Параметры порта → "
                           "Дополнительно → Время задержки (мс) = 1.");
#else
    if (file.isEmpty())
        file = QStringLiteral("/sys/bus/usb-serial/devices/%1/latency_timer").arg(QFileInfo(device).fileName());
    text += QStringLiteral("Исправление: правило udev ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                           "ATTR{latency_timer}=\"1\" в /etc/udev/rules.d/99-ftdi-latency.rules (или от root: "
                           "echo 1 > %1).")
                .arg(file);
#endif
    return text;
}

}  // namespace

void setSysfsRoot(const QString& root)
{
    rootInUse() = root.isEmpty() ? QStringLiteral("/sys") : root;
}

void setLatencyWriter(LatencyWriter writer)
{
    // An empty std::function would throw when called, so it is replaced by the sysfs writer here.
    writerInUse() = writer ? std::move(writer) : LatencyWriter(writeSysfsValue);
}

UsbLatency readUsbLatency(const QString& device)
{
    UsbLatency latency;
#ifdef Q_OS_LINUX
    const QString path = latencyFile(device);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return latency;
    bool ok = false;
    // The file holds text such as "16" and a newline, hence the trim. Text that is no number, or a
    // negative one, leaves the latency unknown.
    const int ms = QString::fromLatin1(file.read(32)).trimmed().toInt(&ok);
    if (ok && ms >= 0) {
        latency.known = true;
        latency.ms = ms;
        latency.source = path;
    }
#elif defined(Q_OS_WIN)
    int ms = 0;
    const QString key = ftdiKeyOf(device, &ms);
    if (!key.isEmpty()) {
        latency.known = true;
        latency.ms = ms;
        latency.source = key;
    }
#else
    Q_UNUSED(device);
#endif
    return latency;
}

LatencyOutcome lowerUsbLatency(const QString& device, int fd)
{
    LatencyOutcome outcome;
    outcome.before = readUsbLatency(device);
    outcome.after = outcome.before;
    // An unknown latency or one of 2 ms or less ends here, with no write and no warning.
    if (!outcome.before.known || outcome.before.ms <= lowLatencyMs)
        return outcome;
#ifdef Q_OS_LINUX
    QString reason;
    // The ioctl is tried only when the writer reports failure. Neither result decides the outcome:
    // the value read again does. With 16 ms before and 1 ms after, lowered is true; if 16 ms
    // remains, the warning is made.
    if (!writerInUse()(outcome.before.source, wantedLatencyMs, reason))
        askLowLatency(fd);
    outcome.after = readUsbLatency(device);
    outcome.lowered = outcome.after.known && outcome.after.ms <= lowLatencyMs;
#else
    Q_UNUSED(fd);  // changing the driver's value needs administrator rights: only the advice
#endif
    if (!outcome.lowered)
        outcome.warning = warningText(device, outcome.after.ms, outcome.after.source);
    return outcome;
}

QString latencyWarning(const QString& device, int ms)
{
#ifdef Q_OS_WIN
    return warningText(device, ms, QString());  // the advice names no file
#else
    // The latency is read again just for its source, so the advice names the file really found;
    // the ms shown is the caller's.
    return warningText(device, ms, readUsbLatency(device).source);
#endif
}

QString latencyNote(const QString& device, const LatencyOutcome& outcome)
{
    // The warning is itself empty when the latency was unknown or already low, so callers can test
    // the note for emptiness.
    if (!outcome.lowered)
        return outcome.warning;
    return QStringLiteral("Таймер задержки USB-адаптера %1: %2 мс вместо %3 мс")
        .arg(device)
        .arg(outcome.after.ms)
        .arg(outcome.before.ms);
}

bool firstLatencyWarning(const QString& device)
{
    static QMutex mutex;
    static QSet<QString> warned;
    // The set is shared by the whole process, so the lock makes the lookup and the insert one
    // step: two threads asking about one device cannot both get true. Devices are compared as
    // spelled, so a link and its target count separately.
    const QMutexLocker lock(&mutex);
    if (warned.contains(device))
        return false;
    warned.insert(device);
    return true;
}
