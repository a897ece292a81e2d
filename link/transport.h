// A frame transport under TComPort: a serial line, a serial device server over
// TCP, or a simulated terminal. A factory picks one by the port's device. A
// request goes out as one whole frame in one write; received bytes come out as
// the chunks they arrive in, in arrival order.
#pragma once

#include "link/line_direction.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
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
    // How the line's RS-485 direction is switched; set before open. Transports
    // without modem lines ignore it.
    void setDirection(const LineDirection& direction) { direction_ = clampedDirection(direction); }
    // What the last open found worth telling the user (the adapter's latency).
    const QStringList& openNotes() const { return openNotes_; }
    // How the log and the messages name what is behind `device`.
    virtual QString describe(const QString& device) const { return device; }
    // Every reply handed up is known to answer the request written last (a Modbus TCP
    // gateway's transaction id): a reply to an earlier request never comes through.
    virtual bool repliesAreMatched() const { return false; }
    // The transport reports its own wire frames to the capture (frameTap); for the
    // others the port reports the RTU frames.
    virtual bool capturesFrames() const { return false; }
    // Whether a reply still on its way when the port closes may reach the next
    // opening (a real line, a pseudo-terminal, a server); the next run then waits it out.
    virtual bool repliesOutliveClose() const { return true; }

protected:
    LineDirection direction_;
    QStringList openNotes_;

signals:
    void bytesArrived(const QByteArray& bytes);
    // The line broke while open (device gone, peer hung up): no more bytes come.
    void lineLost(const QString& reason);
    // A frame was dropped before it reached the layer above (an answer to an
    // earlier request, a malformed header), and why, as a line of the log.
    void frameDropped(const QString& reason);
};

// Makes the transport for a port's device; handed to whoever opens ports
// (TComPort::setTransportFactory), createTransport when none is.
using TransportFactory = std::function<std::unique_ptr<SerialTransport>(const QString& device)>;

// The system's transport for `device`: a Modbus TCP gateway for
// "mbtcp://HOST[:PORT]", a serial device server for "tcp://HOST:PORT", else the
// serial line.
std::unique_ptr<SerialTransport> createTransport(const QString& device);
