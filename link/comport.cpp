#include "link/comport.h"

#include "link/sim_transport.h"

#include <QFileInfo>
#include <QSerialPort>

namespace {

bool simulatedPortsOn = false;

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
            if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                error == QSerialPort::WriteError) {
                const QString reason = port_.errorString();
                port_.close();  // stops the notifiers of a dead line
                emit lineLost(reason);
            }
        });
    }
    ~SerialPortTransport() override { port_.close(); }

    bool open(const QString& device, int baud, QString& reason) override
    {
        port_.setPortName(device);
        if (!port_.open(QIODevice::ReadWrite)) {
            reason = openFailureReason(device);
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
        port_.setRequestToSend(true);
        port_.clear(QSerialPort::AllDirections);
        port_.clearError();
        return true;
    }

    void close() override { port_.close(); }
    bool isOpen() const override { return port_.isOpen(); }

    bool writeByte(uint8_t byte) override
    {
        if (!port_.isOpen())
            return false;
        const char c = static_cast<char>(byte);
        return port_.write(&c, 1) == 1;
    }

private:
    QString openFailureReason(const QString& device) const
    {
        QString reason = port_.errorString();
        if (port_.error() == QSerialPort::PermissionError) {
#ifndef Q_OS_WIN
            const QString group = QFileInfo(device).group();
            reason += group.isEmpty()
                          ? QStringLiteral("; the user must be a member of the group that owns %1, usually dialout")
                                .arg(device)
                          : QStringLiteral("; the user must be a member of the group \"%1\" that owns %2 "
                                           "(usually dialout)")
                                .arg(group, device);
#else
            Q_UNUSED(device);
#endif
        }
        return reason;
    }

    QSerialPort port_;
};

}  // namespace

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

void setSimulatedPorts(bool on)
{
    simulatedPortsOn = on;
}

bool simulatedPorts()
{
    return simulatedPortsOn;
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

    std::unique_ptr<SerialTransport> transport;
    if (simulatedPortsOn) {
        transport = createSimulatedTransport();
        device_ = QStringLiteral("simulated terminal");
    } else {
        transport = std::make_unique<SerialPortTransport>();
        device_ = portDevice(portIndex, portPaths_);
    }

    QString reason;
    if (!transport->open(device_, baud, reason)) {
        lastError_ = QStringLiteral("%1 (%2): %3").arg(portName(portIndex), device_, reason);
        return false;
    }
    connect(transport.get(), &SerialTransport::bytesArrived, this, &TComPort::onBytes);
    connect(transport.get(), &SerialTransport::lineLost, this, &TComPort::onLineLost);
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

bool TComPort::putByte(uint8_t byte)
{
    if (!transport_ || lineBroken_)
        return false;
    return transport_->writeByte(byte);
}

bool TComPort::writeByte(uint8_t byte)
{
    if (putByte(byte))
        return true;
    emit writeFailed();
    return false;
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
    for (char c : bytes) {
        if (!transport_)  // closed by a handler of an earlier byte
            return;
        emit byteReceived(static_cast<quint8>(c));
    }
}

void TComPort::onLineLost(const QString& reason)
{
    lineBroken_ = true;
    lastError_ = QStringLiteral("%1 (%2): line lost: %3").arg(portName(openIndex_), device_, reason);
    emit lineLost(lastError_);
}
