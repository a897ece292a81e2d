// Finding a terminal of unknown number and speed: one read of the first block
// per terminal number and speed, each probe bounded by one short wait, with
// strict reply matching (terminal number, function, byte count). Behind a Modbus
// TCP gateway the unit ids are asked at one speed, the gateway's (the first of
// `bauds`), and its exceptions 10 and 11 are no answer.
#pragma once

#include "link/comport.h"
#include "link/settings_file.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <vector>

// How long a probe waits for the first byte of a reply after its request has
// left the line, unless told otherwise; never less than the reply's own wire
// time and 15 ms (at 4800 and 9600 baud).
constexpr int defaultScanWaitMs = 30;

struct ScanOptions {
    ComportSettings port;        // portIndex and portPaths; speed and number come from below
    std::vector<int> bauds;      // speeds in bits per second, tried in this order
    std::vector<int> addresses;  // terminal numbers, tried in this order at each speed
    int waitMs = defaultScanWaitMs;
};

// The terminal that answered one probe.
struct ScanHit {
    int baud = 0;
    int address = 0;
    int exceptionCode = 0;                // the terminal refused the read: its exception code
    std::array<uint16_t, 8> firstBlock{}; // holding registers 4..11 when it answered them

    bool operator==(const ScanHit&) const = default;
    // "0001 00A0 ..." or "exception 2".
    QString answerText() const;
};

// The scan's list as a file: CSV with a header line "speed,number,exception,4,...,11"
// (the registers in hexadecimal, empty after an exception), or a JSON array of
// {"baud", "address", "registers" (numbers, null after an exception), "exception" (null)}.
QByteArray scanHitsCsv(const QList<ScanHit>& hits);
QByteArray scanHitsJson(const QList<ScanHit>& hits);

// Finds, anywhere in `bytes`, the reply to a read of the first block from
// terminal `address`: its registers, or its exception. False when no such frame
// is there (silence, noise, another terminal's or a damaged frame).
bool matchProbeReply(const std::vector<uint8_t>& bytes, int address, ScanHit& hit);
// The same for the probe's confirmation, a read of one register more: true when
// its reply is there and agrees with `hit`'s registers (an exception: the same
// exception again, since an exception reply has one length whatever it answers).
bool matchConfirmation(const std::vector<uint8_t>& bytes, const ScanHit& hit);

// A whole reply to a probe from any terminal (its block or its exception) that ends
// with the last byte of `bytes`; its terminal number in hit.address. A terminal
// that answers late is heard this way while later numbers are probed.
bool matchReplyEnding(const std::vector<uint8_t>& bytes, ScanHit& hit);

// The wait of the second try of a number whose reply came late, after the others.
int lateRetryWaitMs(int waitMs);


class TerminalScan : public QObject {
    Q_OBJECT
public:
    explicit TerminalScan(QObject* parent = nullptr);
    ~TerminalScan() override;

    // Starts the scan; finished() follows (at once when the options give nothing to try).
    void start(const ScanOptions& options);
    // Ends the scan after the probe under way; finished(true) follows.
    void stop();
    bool running() const { return running_; }

    const QList<ScanHit>& hits() const { return hits_; }
    int probesDone() const { return done_; }
    int probesTotal() const { return total_; }
    // Why the scan ended early: a port that could not be opened or was lost.
    const QString& error() const { return error_; }
    TComPort& comPort() { return port_; }

signals:
    void speedStarted(int baud);
    void found(const ScanHit& hit);
    void progress(int done, int total);
    // A request ">> ..." or a reply "<< ...", as the exchange log shows them, and
    // what opening the port found worth telling (the adapter's latency).
    void traffic(const QString& line);
    // The scan ended: stopped by stop(), or with error() set, or complete.
    void finished(bool stopped);

private:
    void nextProbe();
    void sendProbe();
    void probeTimeout();
    void judge();
    void sendRead(int count);
    void finish(bool stopped);
    void onByte(quint8 byte);
    // A late reply of a number probed before at this speed: kept for its second try.
    void noteLateReply();
    bool answeredAtThisSpeed(int address) const;
    bool probedAtThisSpeed(int address) const;
    bool retrying() const { return addressAt_ >= options_.addresses.size(); }

    TComPort port_;
    QTimer deadline_;
    ScanOptions options_;
    std::size_t baudAt_ = 0;
    std::size_t addressAt_ = 0;
    bool portOpen_ = false;
    bool running_ = false;
    bool stopRequested_ = false;
    bool extended_ = false;
    // A probe's reply when the probe before went to the same terminal (at another
    // speed) may be the late reply to that one: it counts once a read of another
    // length agrees with it.
    int previousAddress_ = -1;
    bool confirming_ = false;
    ScanHit pending_;
    std::vector<uint8_t> rx_;
    int probeAddress_ = 0;          // the number the probe under way asks
    std::vector<uint8_t> line_;     // the last bytes heard at this speed, probe or not
    QList<ScanHit> late_;           // late replies at this speed, one per number, in arrival order
    std::size_t retryAt_ = 0;       // the next of late_ to try again
    bool tailHeard_ = false;        // listened for late replies after the last number of this speed
    QList<ScanHit> hits_;
    int done_ = 0;
    int total_ = 0;
    QString error_;
};
