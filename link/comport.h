// The serial port: one of "COM1".."COM9", opened exclusively at 8-N-1 for the
// length of one device operation. A request goes out as one whole frame; received
// bytes come out as the chunks the transport hands over, in arrival order.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/transport.h"

constexpr int portNameCount = 9;

// "COM1".."COM9" for 0..8; empty outside.
QString portName(int portIndex);

// The device behind a port name: on Windows the name itself; elsewhere the path
// that portPaths maps the name to ("COM1" -> "/dev/ttyUSB0", name matched without
// regard to case), else /dev/ttyS<n-1>. Empty outside 0..8.
QString portDevice(int portIndex, const QMap<QString, QString>& portPaths);

// How the reasons of a failed open begin for a port another program holds, and
// where they name that program ("busy: held by another program (process 1234, minicom)").
inline const QString portBusyReason = QStringLiteral("busy: held by another program");
// The addition to the system's "permission denied" for a device the user may not open.
inline const QString portGroupReason = QStringLiteral("; the user must be a member of the group");

// The other processes that have `device` open ("process 1234, minicom"), as far
// as the system shows them (Linux /proc; the same user's processes, all for root).
QStringList deviceHolders(const QString& device);
// "process 1234, minicom" (the name where the system gives it).
QString processText(qint64 pid);

class TComPort : public QObject {
    Q_OBJECT
public:
    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override;  // closes

    // Port names may be mapped to other devices (the settings' [PortPaths]).
    void setPortPaths(const QMap<QString, QString>& paths) { portPaths_ = paths; }
    const QMap<QString, QString>& portPaths() const { return portPaths_; }

    // Opens port `portIndex` (0..8) at `baud`, 8-N-1, DTR and RTS on. False for an
    // index outside 0..8 or a port that cannot be opened; shows nothing itself.
    bool open(int portIndex, int baud);
    // Does nothing when closed.
    void close();
    bool isOpen() const;

    // Writes one whole frame in one call, without writeFailed: the engine reports once per run.
    bool writeFrame(const std::vector<uint8_t>& frame);
    // Emits writeFailed, at most once per open.
    void warnWriteFailed();

    // Why the last open failed, with the device tried (empty after a success).
    QString lastError() const { return lastError_; }
    // The device of the last open attempt.
    QString device() const { return device_; }
    // The line broke while open, and why (the system's or the peer's reason).
    bool lineBroken() const { return lineBroken_; }
    QString lineLossReason() const { return lineLossReason_; }
    int openIndex() const { return openIndex_; }
    // Whether replies on their way at close may reach the next opening (see SerialTransport).
    bool repliesOutliveClose() const { return outlive_; }

signals:
    void bytesReceived(const QByteArray& bytes);
    // The line broke while open; writes fail from now on until close.
    void lineLost(const QString& reason);
    // A byte could not be written; the owner tells the user.
    void writeFailed();

private:
    void onBytes(const QByteArray& bytes);
    void onLineLost(const QString& reason);

    std::unique_ptr<SerialTransport> transport_;
    QMap<QString, QString> portPaths_;
    QString lastError_;
    QString device_;
    QString lineLossReason_;
    int openIndex_ = 128;
    bool lineBroken_ = false;
    bool writeWarned_ = false;
    bool outlive_ = true;
};
