// The serial port: one of "COM1".."COM9", opened exclusively at 8-N-1 for the
// length of one device operation. A request goes out as one whole frame; received
// bytes come out as the chunks the transport hands over, in arrival order. While a
// frame tap is set, the RTU frames written and received go to it.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/frame_capture.h"
#include "link/transport.h"

constexpr int portNameCount = 9;

// "COM1".."COM9" for 0..8; empty outside.
QString portName(int portIndex);

// The device behind a port name: on Windows the name itself; elsewhere the path
// that portPaths maps the name to ("COM1" -> "/dev/ttyUSB0", name matched without
// regard to case), else /dev/ttyS<n-1>. Empty outside 0..8.
QString portDevice(int portIndex, const QMap<QString, QString>& portPaths);

// The port as reports name it: the device alone when it is the user's own name for
// it, another port name of the system (a port name mapped to "COM10" on Windows)
// or a network port; else "COM1 (/dev/ttyUSB0)", or the name alone when it is its
// own device.
QString portLabel(const QString& portName, const QString& device);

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
    // A device chosen as such (the settings' PortChoice): while the port's name
    // still leads to it, the port is named by it, not as "COM2 (/dev/ttyUSB0)".
    void setPortChoice(const QString& choice) { portChoice_ = choice.trimmed(); }

    // What makes the transport from the next open on (empty: createTransport).
    void setTransportFactory(TransportFactory factory) { factory_ = std::move(factory); }

    // How the RS-485 direction is switched from the next open on.
    void setDirection(const LineDirection& direction) { direction_ = direction; }

    // Opens port `portIndex` (0..8) at `baud`, 8-N-1, DTR and RTS on (RTS as the
    // direction says). False for an
    // index outside 0..8 or a port that cannot be opened; shows nothing itself.
    bool open(int portIndex, int baud);
    // Does nothing when closed.
    void close();
    bool isOpen() const;

    // Writes one whole frame in one call, without writeFailed: the engine reports once per run.
    bool writeFrame(const std::vector<uint8_t>& frame);
    // The layer above judged the received frame `bytes`: the capture records its verdict.
    void judgeFrame(const std::vector<uint8_t>& bytes, FrameVerdict verdict);
    // Emits writeFailed, at most once per open.
    void warnWriteFailed();

    // Why the last open failed, with the device tried (empty after a success).
    QString lastError() const { return lastError_; }
    // The device of the last open attempt.
    QString device() const { return device_; }
    // How the log and the messages name the port of the last open attempt.
    QString label() const;
    // The line broke while open, and why (the system's or the peer's reason).
    bool lineBroken() const { return lineBroken_; }
    QString lineLossReason() const { return lineLossReason_; }
    int openIndex() const { return openIndex_; }
    // What the last open found worth telling the user once (the adapter's latency).
    QStringList openNotes() const { return openNotes_; }
    // The open line's replies are known to answer the request written last (see
    // SerialTransport::repliesAreMatched); false while closed.
    bool repliesAreMatched() const { return transport_ && transport_->repliesAreMatched(); }
    // Whether replies on their way at close may reach the next opening (see SerialTransport).
    bool repliesOutliveClose() const { return outlive_; }

signals:
    void bytesReceived(const QByteArray& bytes);
    // The line broke while open; writes fail from now on until close.
    void lineLost(const QString& reason);
    // A byte could not be written; the owner tells the user.
    void writeFailed();
    // The transport dropped a frame before it reached us (an answer to an earlier request).
    void frameDropped(const QString& reason);

private:
    void onBytes(const QByteArray& bytes);
    void onLineLost(const QString& reason);
    // The capture of RTU frames (when a frame tap is set and the transport does not
    // capture its own): requests as written, replies cut by their length, an echo
    // of the request, the line's silence or the next request.
    bool capturing() const;
    void captureSentFrame(const std::vector<uint8_t>& frame);
    void captureReceived(const QByteArray& bytes);
    void captureReceivedFrame(std::size_t length);

    std::unique_ptr<SerialTransport> transport_;
    int baud_ = 0;
    std::vector<uint8_t> lastRequest_;
    HeldReplies heldReplies_;
    std::vector<uint8_t> captureIn_;   // received bytes not yet cut into a frame
    long long captureInUs_ = 0;        // when the first of them came
    long long lastChunkUs_ = 0;
    QMap<QString, QString> portPaths_;
    QString portChoice_;
    TransportFactory factory_;
    LineDirection direction_;
    QStringList openNotes_;
    QString lastError_;
    QString device_;
    QString lineLossReason_;
    int openIndex_ = 128;
    bool lineBroken_ = false;
    bool writeWarned_ = false;
    bool outlive_ = true;
};
