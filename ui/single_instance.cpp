#include "ui/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace {

// One path per line, an empty line at the end; the answer "ok".
constexpr char handOverEnd[] = "\n\n";
constexpr char handOverDone[] = "ok\n";
// How long a running program has to take the probe's connection.
constexpr int holderAnswerMs = 500;

QString userName()
{
    const QString name = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    return name.isEmpty() ? QDir::homePath() : name;
}

}  // namespace

QString instanceServerName(const QString& settingsPath)
{
    // A relative path and its absolute form must lead to the same name, so the path is made
    // absolute before hashing.
    const QString canonical = QFileInfo(settingsPath).absoluteFilePath();
    const QByteArray key = (userName() + u'\n' + canonical).toUtf8();
    return QStringLiteral("vintaro-tools-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

bool handToRunningInstance(const QString& name, const QStringList& files, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    // Paths are made absolute here because the receiving program may have another working
    // directory.
    for (const QString& file : files)
        message += QFileInfo(file).absoluteFilePath().toUtf8() + '\n';
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    // The answer may arrive in pieces. The timeout applies to each wait, so the whole call can
    // take longer than timeoutMs.
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        answer += socket.readAll();
    }
    return answer == handOverDone;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent)
{
    // Limits the socket to the same user; it takes effect only if set before listen().
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Peeking leaves a partial message in the socket's buffer, so the next readyRead
                // sees it again from its start.
                const QByteArray message = socket->peek(socket->bytesAvailable());
                if (message != "\n" && !message.endsWith(handOverEnd))
                    return;  // not all there yet
                socket->readAll();
                QStringList files;
                for (const QByteArray& line : message.split('\n'))
                    if (!line.isEmpty())
                        files << QString::fromUtf8(line);
                socket->write(handOverDone);
                socket->flush();
                emit filesHanded(files);
            });
        }
    });
}

bool InstanceServer::listen(const QString& name)
{
    // First: a program that answers holds the name (a new server would take the
    // socket's name over from it); else the socket is a dead program's.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(holderAnswerMs)) {
        probe.abort();
        return false;
    }
    QLocalServer::removeServer(name);
    return server_.listen(name);
}
