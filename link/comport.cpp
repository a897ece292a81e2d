#include "link/comport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString procPath(qint64 pid)
{
    return QStringLiteral("/proc/%1").arg(pid);
}

}  // namespace

QString processText(qint64 pid)
{
    QFile comm(procPath(pid) + QStringLiteral("/comm"));
    const QString program =
        comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readLine(256)).trimmed() : QString();
    return program.isEmpty() ? QStringLiteral("process %1").arg(pid)
                             : QStringLiteral("process %1, %2").arg(pid).arg(program);
}

QStringList deviceHolders(const QString& device)
{
    QStringList holders;
#ifdef Q_OS_LINUX
    const QString target = QFileInfo(device).canonicalFilePath();
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        QDir fds(procPath(pid) + QStringLiteral("/fd"));
        const QFileInfoList links = fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& link : links) {
            if (link.symLinkTarget() == target) {
                holders << processText(pid);
                break;
            }
        }
    }
#else
    Q_UNUSED(device);
#endif
    return holders;
}

QString portName(int portIndex)
{
    if (portIndex < 0 || portIndex >= portNameCount)
        return QString();
    return QStringLiteral("COM%1").arg(portIndex + 1);
}

QString portDevice(int portIndex, const QMap<QString, QString>& portPaths)
{
    const QString name = portName(portIndex);
    if (name.isEmpty())
        return QString();
    for (auto it = portPaths.cbegin(); it != portPaths.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0 && !it.value().trimmed().isEmpty())
            return it.value().trimmed();
#ifdef Q_OS_WIN
    return name;
#else
    return QStringLiteral("/dev/ttyS%1").arg(portIndex);
#endif
}

TComPort::TComPort(QObject* parent) : QObject(parent) {}

TComPort::~TComPort()
{
    close();
}

bool TComPort::open(int portIndex, int baud)
{
    lastError_.clear();
    if (portIndex < 0 || portIndex >= portNameCount) {
        device_.clear();
        lastError_ = QStringLiteral("port number %1 is outside COM1..COM9").arg(portIndex + 1);
        return false;
    }
    openIndex_ = portIndex;
    close();
    if (baud <= 0) {
        device_ = portName(portIndex);
        lastError_ = QStringLiteral("%1: no such speed in the speed table").arg(device_);
        return false;
    }

    device_ = portDevice(portIndex, portPaths_);
    std::unique_ptr<SerialTransport> transport = createTransport(device_);
    device_ = transport->describe(device_);

    QString reason;
    if (!transport->open(device_, baud, reason)) {
        lastError_ = QStringLiteral("%1 (%2): %3").arg(portName(portIndex), device_, reason);
        return false;
    }
    connect(transport.get(), &SerialTransport::bytesArrived, this, &TComPort::onBytes);
    connect(transport.get(), &SerialTransport::lineLost, this, &TComPort::onLineLost);
    outlive_ = transport->repliesOutliveClose();
    transport_ = std::move(transport);
    lineBroken_ = false;
    writeWarned_ = false;
    return true;
}

void TComPort::close()
{
    if (!transport_)
        return;
    transport_->disconnect(this);
    transport_->close();
    // Deleted later: close may run from inside one of the transport's own signals.
    transport_.release()->deleteLater();
    lineBroken_ = false;
}

bool TComPort::isOpen() const
{
    return transport_ != nullptr;
}

bool TComPort::writeFrame(const std::vector<uint8_t>& frame)
{
    if (!transport_ || lineBroken_)
        return false;
    return transport_->writeFrame(
        QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size())));
}

void TComPort::warnWriteFailed()
{
    if (writeWarned_)
        return;
    writeWarned_ = true;
    emit writeFailed();
}

void TComPort::onBytes(const QByteArray& bytes)
{
    if (transport_)
        emit bytesReceived(bytes);
}

void TComPort::onLineLost(const QString& reason)
{
    lineBroken_ = true;
    lineLossReason_ = reason;
    lastError_ = QStringLiteral("%1 (%2): line lost: %3").arg(portName(openIndex_), device_, reason);
    emit lineLost(lastError_);
}
