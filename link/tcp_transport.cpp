#include "link/tcp_transport.h"

#include "link/port_list.h"

#include <QTcpSocket>

namespace {

class TcpTransport : public SerialTransport {
public:
    TcpTransport()
    {
        connect(&socket_, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = socket_.readAll();
            if (!bytes.isEmpty())
                emit bytesArrived(bytes);
        });
        connect(&socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            lose(error == QAbstractSocket::RemoteHostClosedError ? closedByPeer() : socket_.errorString());
        });
        connect(&socket_, &QAbstractSocket::disconnected, this, [this] { lose(closedByPeer()); });
    }
    ~TcpTransport() override { close(); }

    bool open(const QString& device, int, QString& reason) override
    {
        QString host;
        quint16 port = 0;
        if (!parseNetworkPort(device, host, port)) {
            reason = QStringLiteral("not a network port: tcp://HOST:PORT");
            return false;
        }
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
        open_ = false;
        socket_.abort();
    }

    bool isOpen() const override { return open_; }

    bool writeFrame(const QByteArray& frame) override
    {
        if (!open_ || socket_.state() != QAbstractSocket::ConnectedState)
            return false;
        return socket_.write(frame) == frame.size();
    }

private:
    static QString closedByPeer() { return QStringLiteral("сервер закрыл соединение"); }

    void lose(const QString& reason)
    {
        if (!open_ || opening_)
            return;
        open_ = false;
        socket_.abort();
        emit lineLost(reason);
    }

    QTcpSocket socket_;
    bool open_ = false;
    bool opening_ = false;
};

}  // namespace

std::unique_ptr<SerialTransport> createTcpTransport()
{
    return std::make_unique<TcpTransport>();
}
