/*
 * Carries Modbus frames over a TCP socket, either byte for byte or wrapped in Modbus TCP headers.
 * The base class owns the socket and turns its signals into arrived bytes or a loss report; the
 * derived class replaces the sending and receiving steps and keeps the same opening and loss
 * handling. With headers, a request goes out under a transaction number, and the answer carrying
 * it is turned back into an RTU frame for the listener. One request is outstanding at a time: a
 * new one replaces the number waited for.
 */
#include "link/tcp_transport.h"

#include "link/frame_capture.h"
#include "link/port_list.h"
#include "modbus/mbap.h"
#include "modbus/modbus.h"

#include <QTcpSocket>

namespace {

class TcpTransport : public SerialTransport {
public:
    TcpTransport()
    {
        connect(&socket_, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = socket_.readAll();
            if (!bytes.isEmpty())
                received(bytes);
        });
        // A peer that closes can raise both this signal and disconnected; the first to reach
        // lose() clears open_, so the loss is reported once.
        connect(&socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            lose(error == QAbstractSocket::RemoteHostClosedError ? closedByPeer() : socket_.errorString());
        });
        connect(&socket_, &QAbstractSocket::disconnected, this, [this] { lose(closedByPeer()); });
    }
    // In a destructor the call runs this class's close(), not an override.
    ~TcpTransport() override { close(); }

    // The unnamed int is ignored. The call blocks until the socket connects, fails or times out.
    bool open(const QString& device, int, QString& reason) override
    {
        QString host;
        quint16 port = 0;
        NetworkProtocol protocol = NetworkProtocol::rtuOverTcp;
        if (!parseNetworkPort(device, host, port, &protocol) || protocol != protocol_) {
            reason = protocol_ == NetworkProtocol::modbusTcp
                         ? QStringLiteral("not a Modbus TCP gateway: mbtcp://HOST[:PORT]")
                         : QStringLiteral("not a network port: tcp://HOST:PORT");
            return false;
        }
        // Signals raised while waiting must not be reported as a lost line; the caller gets the
        // failure through reason.
        opening_ = true;
        socket_.connectToHost(host, port);
        const bool connected = socket_.waitForConnected(networkConnectTimeoutMs);
        opening_ = false;
        if (!connected) {
            reason = socket_.error() == QAbstractSocket::SocketTimeoutError
                         ? QStringLiteral("no connection within %1 s").arg(networkConnectTimeoutMs / 1000)
                         : socket_.errorString();
            socket_.abort();
            return false;
        }
        // Frames go out as they are written, not gathered.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        open_ = true;
        return true;
    }

    void close() override
    {
        // Cleared before abort(), whose disconnected signal would otherwise reach lose() and
        // report a deliberate close as a loss.
        open_ = false;
        socket_.abort();
    }

    bool isOpen() const override { return open_; }

    bool writeFrame(const QByteArray& frame) override { return send(frame.constData(), frame.size()); }

protected:
    explicit TcpTransport(NetworkProtocol protocol) : TcpTransport() { protocol_ = protocol; }

    virtual void received(const QByteArray& bytes) { emit bytesArrived(bytes); }
    virtual QString closedByPeer() const { return QStringLiteral("сервер закрыл соединение"); }

    bool send(const char* data, qint64 n)
    {
        if (!open_ || socket_.state() != QAbstractSocket::ConnectedState)
            return false;
        // True means the socket took the whole frame into its buffer, not that the peer has
        // received it.
        return socket_.write(data, n) == n;
    }

private:
    void lose(const QString& reason)
    {
        if (!open_ || opening_)
            return;
        open_ = false;
        socket_.abort();
        emit lineLost(reason);
    }

    QTcpSocket socket_;
    NetworkProtocol protocol_ = NetworkProtocol::rtuOverTcp;
    bool open_ = false;
    bool opening_ = false;
};

class ModbusTcpTransport : public TcpTransport {
public:
    ModbusTcpTransport() : TcpTransport(NetworkProtocol::modbusTcp) {}

    bool writeFrame(const QByteArray& frame) override
    {
        if (!isOpen())
            return false;
        return sendRequest(std::vector<uint8_t>(frame.begin(), frame.end()));
    }

    void close() override
    {
        // Replies still held are let go before the socket closes, with the flag of a request that
        // is not a repeat.
        replies_.release(false);
        TcpTransport::close();
    }

    bool repliesAreMatched() const override { return true; }
    bool capturesFrames() const override { return true; }

protected:
    QString closedByPeer() const override { return QStringLiteral("шлюз закрыл соединение"); }

    void received(const QByteArray& bytes) override
    {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
        // The assembler's count is a running total, so the difference is this call's share: 12
        // before and 15 after means 3 bytes dropped. The capture entry holds the whole chunk, not
        // only those bytes.
        const std::size_t droppedBefore = assembler_.droppedBytes();
        const std::vector<MbapFrame> frames = assembler_.feed(data, static_cast<std::size_t>(bytes.size()));
        if (assembler_.droppedBytes() != droppedBefore) {
            const QString why = QStringLiteral("%1 байт без заголовка Modbus TCP отброшены")
                                    .arg(assembler_.droppedBytes() - droppedBefore);
            replies_.hold({captureClockUs(), FrameDirection::received, FrameEncapsulation::modbusTcp,
                           std::vector<uint8_t>(data, data + bytes.size()), FrameVerdict::damaged, why.toStdString()});
            emit frameDropped(why);
        }
        for (const MbapFrame& frame : frames)
            take(frame);
    }

private:
    bool sendRequest(const std::vector<uint8_t>& rtu)
    {
        // A number is used up only when the frame converts. The counter is wider than the 16-bit
        // field, so 65536 goes out as 0.
        MbapFrame frame;
        if (!mbapFromRtu(rtu.data(), rtu.size(), static_cast<uint16_t>(nextTransaction_), frame))
            return false;
        ++nextTransaction_;
        outstanding_ = frame.transaction;
        unit_ = frame.unit;
        awaiting_ = true;
        // Compared before lastRequest_ is overwritten; a request with the same bytes as the last
        // counts as a repeat, though it gets a new transaction number.
        const bool repeated = rtu == lastRequest_;
        lastRequest_ = rtu;
        replies_.release(repeated);
        const std::vector<uint8_t> bytes = mbapBytes(frame);
        tapFrame({0, FrameDirection::sent, FrameEncapsulation::modbusTcp, bytes,
                  repeated ? FrameVerdict::repeated : FrameVerdict::none, {}});
        return send(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }

    void take(const MbapFrame& frame)
    {
        const std::vector<uint8_t> wire = mbapBytes(frame);
        const MbapReply check = checkMbapReply(frame, outstanding_, unit_);
        if (!awaiting_ || check.check == MbapCheck::otherTransaction) {
            // A transaction of ours answered after its time (or twice): late; any other: foreign.
            const bool earlier = sentBefore(frame.transaction);
            const QString why =
                awaiting_
                    ? QStringLiteral("Ответ на транзакцию %1 вместо %2 отброшен").arg(frame.transaction).arg(outstanding_)
                    : QStringLiteral("Ответ на транзакцию %1 без запроса отброшен").arg(frame.transaction);
            replies_.hold({captureClockUs(), FrameDirection::received, FrameEncapsulation::modbusTcp, wire,
                           earlier ? FrameVerdict::late : FrameVerdict::foreign, why.toStdString()});
            emit frameDropped(why);
            return;
        }
        // Any result other than otherTransaction ends the wait and is passed on, a reply from
        // another unit included. The state and the held reply are settled before the signal,
        // because a slot may send the next request at once and overwrite them.
        awaiting_ = false;
        const std::vector<uint8_t> rtu = rtuFromMbap(frame);
        replies_.hold({captureClockUs(), FrameDirection::received, FrameEncapsulation::modbusTcp, wire,
                       verdictOf(rtu, check), {}});
        emit bytesArrived(QByteArray(reinterpret_cast<const char*>(rtu.data()), static_cast<qsizetype>(rtu.size())));
    }

    bool sentBefore(uint16_t transaction) const
    {
        // Numbers start at 1, so this is the count of requests numbered so far. With 5
        // outstanding, 3 was sent earlier and 9 was not; the outstanding number itself counts only
        // once answered. Past 65535 requests each 16-bit value has been used.
        const unsigned sent = nextTransaction_ - 1;
        if (transaction == outstanding_)
            return sent > 0 && !awaiting_;
        return sent > 0xFFFF || (transaction >= 1 && transaction < outstanding_);
    }

    FrameVerdict verdictOf(const std::vector<uint8_t>& rtu, const MbapReply& check) const
    {
        // The unit is checked first, since a foreign reply is not judged against our request. When
        // lastRequest_ cannot be read as a request, there is nothing to compare with and the
        // verdict is none.
        ExpectedReply request;
        if (check.check == MbapCheck::otherUnit)
            return FrameVerdict::foreign;
        return requestOfFrame(lastRequest_, request) ? replyVerdict(decodeReply(rtu, request)) : FrameVerdict::none;
    }

    HeldReplies replies_;
    std::vector<uint8_t> lastRequest_;  // the last one sent
    MbapAssembler assembler_;
    unsigned nextTransaction_ = 1;
    uint16_t outstanding_ = 0;
    uint8_t unit_ = 0;
    // True from sending a request until its answer is taken; a second answer to the same number is
    // then dropped.
    bool awaiting_ = false;
};

}  // namespace

std::unique_ptr<SerialTransport> createTcpTransport()
{
    return std::make_unique<TcpTransport>();
}

// The caller owns the transport, which refuses devices that do not parse as Modbus TCP.
std::unique_ptr<SerialTransport> createModbusTcpTransport()
{
    return std::make_unique<ModbusTcpTransport>();
}
