#include "link/comport.h"

#include "link/frame_capture.h"
#include "link/port_list.h"
#include "modbus/line_timing.h"
#include "modbus/modbus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
    // A blank mapping counts as none: index 2 with an empty "COM3" entry falls through to the
    // system's default, /dev/ttyS2 outside Windows.
    for (auto it = portPaths.cbegin(); it != portPaths.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0 && !it.value().trimmed().isEmpty())
            return it.value().trimmed();
#ifdef Q_OS_WIN
    return name;
#else
    return QStringLiteral("/dev/ttyS%1").arg(portIndex);
#endif
}

QString portLabel(const QString& portName, const QString& device)
{
    static const QRegularExpression systemPortName(QStringLiteral("^COM[0-9]+$"),
                                                   QRegularExpression::CaseInsensitiveOption);
    if (device.isEmpty() || device.compare(portName, Qt::CaseInsensitive) == 0)
        return portName;
    if (systemPortName.match(device).hasMatch() || isNetworkPort(device))
        return device;
    return QStringLiteral("%1 (%2)").arg(portName, device);
}

TComPort::TComPort(QObject* parent) : QObject(parent) {}

QString TComPort::label() const
{
    if (!portChoice_.isEmpty() && device_ == portChoice_ && portDevice(openIndex_, portPaths_) == portChoice_)
        return portChoice_;
    return portLabel(portName(openIndex_), device_);
}

TComPort::~TComPort()
{
    close();
}

bool TComPort::open(int portIndex, int baud)
{
    lastError_.clear();
    openNotes_.clear();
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
    std::unique_ptr<SerialTransport> transport = factory_ ? factory_(device_) : createTransport(device_);
    device_ = transport->describe(device_);

    QString reason;
    transport->setDirection(direction_);
    if (!transport->open(device_, baud, reason)) {
        lastError_ = QStringLiteral("%1: %2").arg(label(), reason);
        return false;
    }
    connect(transport.get(), &SerialTransport::bytesArrived, this, &TComPort::onBytes);
    connect(transport.get(), &SerialTransport::lineLost, this, &TComPort::onLineLost);
    openNotes_ = transport->openNotes();
    connect(transport.get(), &SerialTransport::frameDropped, this, &TComPort::frameDropped);
    outlive_ = transport->repliesOutliveClose();
    transport_ = std::move(transport);
    baud_ = baud;
    lineBroken_ = false;
    writeWarned_ = false;
    return true;
}

void TComPort::close()
{
    if (!transport_)
        return;
    if (capturing()) {
        captureReceivedFrame(captureIn_.size());
        heldReplies_.release(false);
    }
    heldReplies_.clear();
    captureIn_.clear();
    lastRequest_.clear();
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
    if (capturing())
        captureSentFrame(frame);
    return transport_->writeFrame(
        QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size())));
}

void TComPort::judgeFrame(const std::vector<uint8_t>& bytes, FrameVerdict verdict)
{
    if (capturing())
        heldReplies_.judge(bytes, verdict);
}

// The flag is cleared only by a successful open, so a run of failing putByte calls leads to one
// message.
void TComPort::warnWriteFailed()
{
    if (writeWarned_)
        return;
    writeWarned_ = true;
    emit writeFailed();
}

void TComPort::onBytes(const QByteArray& bytes)
{
    if (capturing())
        captureReceived(bytes);
    if (transport_)
        emit bytesReceived(bytes);
}

void TComPort::onLineLost(const QString& reason)
{
    lineBroken_ = true;
    lineLossReason_ = reason;
    lastError_ = QStringLiteral("%1: line lost: %2").arg(label(), reason);
    emit lineLost(lastError_);
}

bool TComPort::capturing() const
{
    return frameTap() && transport_ && !transport_->capturesFrames();
}

void TComPort::captureSentFrame(const std::vector<uint8_t>& frame)
{
    captureReceivedFrame(captureIn_.size());  // what came before the request is one frame
    const bool repeated = frame == lastRequest_;
    lastRequest_ = frame;
    heldReplies_.release(repeated);
    tapFrame({0, FrameDirection::sent, FrameEncapsulation::rtu, frame,
              repeated ? FrameVerdict::repeated : FrameVerdict::none, {}});
}

void TComPort::captureReceived(const QByteArray& bytes)
{
    const long long now = captureClockUs();
    // A silence of the inter-frame gap ends what came before.
    if (!captureIn_.empty() && now - lastChunkUs_ >= LineTiming(std::max(baud_, 1)).gapUs())
        captureReceivedFrame(captureIn_.size());
    if (captureIn_.empty())
        captureInUs_ = now;
    lastChunkUs_ = now;
    captureIn_.insert(captureIn_.end(), bytes.begin(), bytes.end());
    // A frame is cut off by its length only where what follows begins another one;
    // bytes that begin none stay with it (a reply with a stray byte is one damaged frame).
    const auto frameLength = [this](std::size_t at) -> std::size_t {
        const std::size_t left = captureIn_.size() - at;
        if (!lastRequest_.empty() && left >= lastRequest_.size() &&
            std::equal(lastRequest_.begin(), lastRequest_.end(), captureIn_.begin() + static_cast<std::ptrdiff_t>(at)))
            return lastRequest_.size();  // the request's echo
        return replyFrameLength(captureIn_.data() + at, left);
    };
    while (!captureIn_.empty()) {
        const std::size_t length = frameLength(0);
        if (length == 0 || captureIn_.size() < length ||
            (captureIn_.size() > length && frameLength(length) == 0))
            break;
        captureReceivedFrame(length);
        captureInUs_ = now;
    }
}

void TComPort::captureReceivedFrame(std::size_t length)
{
    length = std::min(length, captureIn_.size());
    if (length == 0)
        return;
    CapturedFrame frame{captureInUs_, FrameDirection::received, FrameEncapsulation::rtu,
                        std::vector<uint8_t>(captureIn_.begin(), captureIn_.begin() + static_cast<std::ptrdiff_t>(length)),
                        FrameVerdict::none, {}};
    captureIn_.erase(captureIn_.begin(), captureIn_.begin() + static_cast<std::ptrdiff_t>(length));
    if (frame.bytes == lastRequest_) {
        frame.verdict = FrameVerdict::echo;
    } else {
        ExpectedReply request;
        if (requestOfFrame(lastRequest_, request)) {
            const Reply reply = decodeReply(frame.bytes, request);
            frame.verdict = replyVerdict(reply);
            if (reply.kind == ReplyKind::exception)
                frame.note = exceptionText(reply.exceptionCode);
            else if (reply.kind == ReplyKind::foreign)
                frame.note = reply.mismatch;
        } else if (crc16(frame.bytes.data(), frame.bytes.size()) != 0) {
            frame.verdict = FrameVerdict::damaged;
        }
    }
    heldReplies_.hold(std::move(frame));
}
