// A frame transport under TComPort: a serial line, a serial device server over
// TCP, or a simulated terminal. The factory picks one by the port's device. A
// request goes out as one whole frame in one write; received bytes come out as
// the chunks they arrive in, in arrival order.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class SerialTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialTransport() override = default;

    // On failure `reason` receives the system's explanation.
    virtual bool open(const QString& device, int baud, QString& reason) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Writes one whole frame in one call; false when it could not be written.
    virtual bool writeFrame(const QByteArray& frame) = 0;
    // How the log and the messages name what is behind `device`.
    virtual QString describe(const QString& device) const { return device; }
    // Whether a reply still on its way when the port closes may reach the next
    // opening (a real line, a pseudo-terminal, a server); the next run then waits it out.
    virtual bool repliesOutliveClose() const { return true; }

signals:
    void bytesArrived(const QByteArray& bytes);
    // The line broke while open (device gone, peer hung up): no more bytes come.
    void lineLost(const QString& reason);
};

// A kind of transport: which devices it serves and how one is made.
struct TransportKind {
    QString name;  // "simulated", "tcp", "serial"
    std::function<bool(const QString& device)> serves;
    std::function<std::unique_ptr<SerialTransport>()> create;
};

// Adds `kind`, replacing one of the same name; the latest added is asked first.
void registerTransport(TransportKind kind);
void unregisterTransport(const QString& name);
bool transportRegistered(const QString& name);

// The transport for `device`: the latest registered kind that serves it, else a
// serial device server for "tcp://HOST:PORT", else the system's serial line.
std::unique_ptr<SerialTransport> createTransport(const QString& device);
