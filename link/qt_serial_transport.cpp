#include "link/serial_transport.h"

#include "link/comport.h"
#include "link/usb_latency.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <QThread>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace {

// The modem lines of a QSerialPort: RTS, a write that returns once the frame has
// left the line.
class SerialPortLines : public ModemLines {
public:
    explicit SerialPortLines(QSerialPort& port) : port_(port) {}
    bool setRts(bool high) override { return port_.setRequestToSend(high); }
    bool write(const QByteArray& frame) override
    {
        return port_.write(frame) == frame.size() &&
               (port_.bytesToWrite() == 0 || port_.waitForBytesWritten(writeWaitMs));
    }
    bool drain() override { return ::tcdrain(static_cast<int>(port_.handle())) == 0; }
    void pause(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }

private:
    static constexpr int writeWaitMs = 2000;
    QSerialPort& port_;
};

// The real line through QSerialPort, on the user-interface thread.
class SerialPortTransport : public SerialTransport {
public:
    SerialPortTransport()
    {
        connect(&port_, &QSerialPort::readyRead, this, [this] {
            const QByteArray bytes = port_.readAll();
            if (!bytes.isEmpty())
                emit bytesArrived(bytes);
        });
        connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
            if (!port_.isOpen())
                return;
            if (isSpuriousError(error)) {
                port_.clearError();  // nothing was there to read: the line is fine
                return;
            }
            if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                error == QSerialPort::WriteError) {
                const QString reason = lossReason();
                close();  // stops the notifiers of a dead line
                emit lineLost(reason);
            }
        });
    }
    ~SerialPortTransport() override { SerialPortTransport::close(); }

    bool open(const QString& device, int baud, QString& reason) override
    {
        // The real device, not a link to it: QSerialPort's lock file is named
        // after the port, so two link names would give two locks for one line.
        const QString real = QFileInfo(device).canonicalFilePath();
        if (real.isEmpty()) {
            reason = QString::fromLocal8Bit(std::strerror(ENOENT));
            return false;
        }
        port_.setPortName(real);
        path_ = real;
        if (!port_.open(QIODevice::ReadWrite)) {
            reason = openFailureReason(real);
            return false;
        }
        // Root passes the exclusive open: a lock on the device itself keeps a
        // second master (of any name) off the line.
        if (::flock(port_.handle(), LOCK_EX | LOCK_NB) != 0) {
            port_.close();  // first: its lock file names this process
            reason = busyReason(real);
            return false;
        }
        const bool configured = port_.setBaudRate(baud) && port_.setDataBits(QSerialPort::Data8) &&
                                port_.setParity(QSerialPort::NoParity) &&
                                port_.setStopBits(QSerialPort::OneStop) &&
                                port_.setFlowControl(QSerialPort::NoFlowControl);
        if (!configured) {
            reason = port_.errorString();
            port_.close();
            return false;
        }
        // Pseudo-terminals and some adapters have no modem lines: failures are ignored.
        port_.setDataTerminalReady(true);
        port_.setRequestToSend(rtsWhileListening(direction_));
        manualRts_ = direction_.switched() && !kernelRs485();
        openNotes_.clear();
        const QString note = latencyNote(device, lowerUsbLatency(device, static_cast<int>(port_.handle())));
        if (!note.isEmpty() && firstLatencyWarning(real))
            openNotes_ << note;
        port_.clear(QSerialPort::AllDirections);
        port_.clearError();
        return true;
    }

    void close() override
    {
        restoreRs485();
        port_.close();
    }
    bool isOpen() const override { return port_.isOpen(); }

    bool writeFrame(const QByteArray& frame) override
    {
        if (!port_.isOpen())
            return false;
        if (!manualRts_)
            return port_.write(frame) == frame.size();
        SerialPortLines lines(port_);
        return sendDirected(lines, direction_, frame);
    }

private:
    // The kernel's RS-485 mode, where the driver has it: it switches RTS itself
    // around every write, with the delays. The old mode is put back on close.
    bool kernelRs485()
    {
#ifdef Q_OS_LINUX
        const int fd = static_cast<int>(port_.handle());
        serial_rs485 mode{};
        if (::ioctl(fd, TIOCGRS485, &mode) != 0)
            return false;
        savedRs485_ = mode;
        mode.flags |= SER_RS485_ENABLED;
        const bool high = rtsWhileSending(direction_);
        mode.flags = high ? (mode.flags | SER_RS485_RTS_ON_SEND) & ~SER_RS485_RTS_AFTER_SEND
                          : (mode.flags | SER_RS485_RTS_AFTER_SEND) & ~SER_RS485_RTS_ON_SEND;
        mode.delay_rts_before_send = static_cast<__u32>(direction_.delayBeforeMs);
        mode.delay_rts_after_send = static_cast<__u32>(direction_.delayAfterMs);
        if (::ioctl(fd, TIOCSRS485, &mode) != 0)
            return false;
        rs485Set_ = true;
        return true;
#else
        return false;
#endif
    }

    void restoreRs485()
    {
#ifdef Q_OS_LINUX
        if (rs485Set_ && port_.isOpen())
            ::ioctl(static_cast<int>(port_.handle()), TIOCSRS485, &savedRs485_);
        rs485Set_ = false;
#endif
    }

    // Why the line broke: the device is gone (an adapter pulled), the other side
    // hung up (a pseudo-terminal whose master closed), else the system's reason.
    QString lossReason() const
    {
        pollfd line{static_cast<int>(port_.handle()), 0, 0};
        const bool hungUp = ::poll(&line, 1, 0) > 0 && (line.revents & POLLHUP);
        // A pseudo-terminal's node goes with its other side: that is a hang-up.
        if (hungUp && path_.startsWith(QLatin1String("/dev/pts/")))
            return QStringLiteral("другая сторона закрыла линию");
        if (!path_.isEmpty() && !QFileInfo::exists(path_))
            return QStringLiteral("устройство отключено");
        if (hungUp)
            return QStringLiteral("другая сторона закрыла линию");
        return port_.errorString();
    }

    // A read that found nothing (another reader took the bytes, EAGAIN) while
    // the line is still there: a hang-up or a gone device is a real loss.
    bool isSpuriousError(QSerialPort::SerialPortError error) const
    {
        if (error != QSerialPort::ReadError)
            return false;
        pollfd line{static_cast<int>(port_.handle()), 0, 0};
        return ::poll(&line, 1, 0) == 0 || !(line.revents & (POLLHUP | POLLERR | POLLNVAL));
    }

    // The real reason an open failed: no such device, busy or locked by another
    // program, or permission denied (with the group to join).
    QString openFailureReason(const QString& device) const
    {
        QString reason = port_.errorString();
        if (port_.error() == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(device))
            return QString::fromLocal8Bit(std::strerror(ENOENT));
        if (port_.error() != QSerialPort::PermissionError)
            return reason;
        const QByteArray name = QFile::encodeName(device);
        if (::access(name.constData(), R_OK | W_OK) == 0)
            return busyReason(device);  // allowed, yet refused: someone else has it
        const QString group = QFileInfo(device).group();
        reason = QString::fromLocal8Bit(std::strerror(EACCES));
        reason += group.isEmpty()
                      ? portGroupReason + QStringLiteral(" that owns %1, usually dialout").arg(device)
                      : portGroupReason + QStringLiteral(" \"%1\" that owns %2 (usually dialout)").arg(group, device);
        return reason;
    }

    // "busy: held by another program", with that program where the system names
    // it: a process that has the device open, else the one in a lock file. Never
    // this process.
    static QString busyReason(const QString& device)
    {
        QStringList holders = deviceHolders(device);
        if (holders.isEmpty()) {
            const qint64 pid = lockOwner(device);
            if (pid > 0 && pid != QCoreApplication::applicationPid() && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
                holders << processText(pid);
        }
        return holders.isEmpty() ? portBusyReason
                                 : portBusyReason + QStringLiteral(" (%1)").arg(holders.join(QStringLiteral("; ")));
    }

    // The process in the UUCP-style lock file of device ("LCK..ttyUSB0"), 0 when none is found.
    static qint64 lockOwner(const QString& device)
    {
        QString base = device;
        if (base.startsWith(QLatin1String("/dev/")))
            base = base.mid(5);
        base.replace(u'/', u'_');
        for (const char* folder : {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                   "/tmp", "/var/lib/lockdev"}) {
            QFile lock(QString::fromLatin1(folder) + QStringLiteral("/LCK..") + base);
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            bool ok = false;
            const qint64 pid = QString::fromLatin1(lock.readLine(64)).trimmed().toLongLong(&ok);
            if (ok && pid > 0)
                return pid;
        }
        return 0;
    }

    QSerialPort port_;
    QString path_;  // the device opened
    bool manualRts_ = false;  // RTS switched around each frame by the tool
#ifdef Q_OS_LINUX
    serial_rs485 savedRs485_{};
    bool rs485Set_ = false;
#endif
};

}  // namespace

std::unique_ptr<SerialTransport> createSerialTransport()
{
    return std::make_unique<SerialPortTransport>();
}
