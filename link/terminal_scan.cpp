#include "link/terminal_scan.h"

#include "modbus/modbus.h"
#include "model/config_image.h"

#include <algorithm>

namespace {

constexpr int probeStart = imageRegisterOffset;   // the first block: holding registers 4..11
constexpr int probeCount = exchangeBlockSize;
constexpr int replyLength = 5 + 2 * probeCount;   // address, function, byte count, data, CRC
constexpr int confirmCount = probeCount + 1;      // another reply length
constexpr int confirmLength = 5 + 2 * confirmCount;
constexpr int exceptionLength = 5;
constexpr int replyMarginMs = 15;

bool crcHolds(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t length)
{
    return crc16(bytes.data() + at, length) == 0;  // the CRC over a frame and its CRC is 0
}

}  // namespace

QString ScanHit::answerText() const
{
    if (exceptionCode != 0)
        return QStringLiteral("exception %1").arg(exceptionCode);
    QStringList words;
    for (uint16_t w : firstBlock)
        words << QStringLiteral("%1").arg(w, 4, 16, QLatin1Char('0')).toUpper();
    return words.join(u' ');
}

bool matchProbeReply(const std::vector<uint8_t>& bytes, int address, ScanHit& hit)
{
    const uint8_t ownAddress = lowByte(address);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != ownAddress || at + exceptionLength > bytes.size())
            continue;
        const uint8_t function = bytes[at + 1];
        if (function == (functionReadHolding | exceptionFlag) && crcHolds(bytes, at, exceptionLength)) {
            hit.address = address;
            hit.exceptionCode = bytes[at + 2];
            hit.firstBlock = {};
            return hit.exceptionCode != 0;
        }
        if (function == functionReadHolding && bytes[at + 2] == 2 * probeCount &&
            at + replyLength <= bytes.size() && crcHolds(bytes, at, replyLength)) {
            hit.address = address;
            hit.exceptionCode = 0;
            for (std::size_t i = 0; i < hit.firstBlock.size(); ++i)
                hit.firstBlock[i] = static_cast<uint16_t>(wordAt(bytes, at + 3 + 2 * i));
            return true;
        }
    }
    return false;
}

bool matchConfirmation(const std::vector<uint8_t>& bytes, const ScanHit& hit)
{
    const uint8_t ownAddress = lowByte(hit.address);
    if (hit.exceptionCode != 0) {  // an exception reply has one length for every request
        ScanHit again;
        return matchProbeReply(bytes, hit.address, again) && again.exceptionCode == hit.exceptionCode;
    }
    for (std::size_t at = 0; at + confirmLength <= bytes.size(); ++at) {
        if (bytes[at] != ownAddress || bytes[at + 1] != functionReadHolding || bytes[at + 2] != 2 * confirmCount ||
            !crcHolds(bytes, at, confirmLength))
            continue;
        for (std::size_t i = 0; i < hit.firstBlock.size(); ++i)
            if (wordAt(bytes, at + 3 + 2 * i) != hit.firstBlock[i])
                return false;
        return true;
    }
    return false;
}

int lineTimeMs(int bytes, int baud)
{
    if (baud <= 0)
        return 0;
    return static_cast<int>((static_cast<long long>(bytes) * 10 * 1000 + baud - 1) / baud);
}

TerminalScan::TerminalScan(QObject* parent) : QObject(parent)
{
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &TerminalScan::probeTimeout);
    connect(&port_, &TComPort::byteReceived, this, &TerminalScan::onByte);
    connect(&port_, &TComPort::lineLost, this, [this](const QString& reason) {
        error_ = reason;
        deadline_.stop();
        finish(false);
    });
}

TerminalScan::~TerminalScan()
{
    deadline_.stop();
    port_.close();
}

void TerminalScan::start(const ScanOptions& options)
{
    if (running_)
        return;
    options_ = options;
    options_.waitMs = std::max(options_.waitMs, 1);
    hits_.clear();
    error_.clear();
    previousAddress_ = -1;
    confirming_ = false;
    baudAt_ = addressAt_ = 0;
    done_ = 0;
    total_ = static_cast<int>(options_.bauds.size() * options_.addresses.size());
    stopRequested_ = false;
    running_ = true;
    portOpen_ = false;
    port_.setPortPaths(options_.port.portPaths);
    // From the event loop, so that the caller connects first and finished() never comes inside start().
    QTimer::singleShot(0, this, &TerminalScan::nextProbe);
}

void TerminalScan::stop()
{
    if (!running_)
        return;
    stopRequested_ = true;
    if (!deadline_.isActive())
        return;  // between probes: nextProbe ends it
    // A probe under way is judged now: what has come counts.
    deadline_.stop();
    judge();
}

void TerminalScan::nextProbe()
{
    if (!running_)
        return;
    if (stopRequested_) {
        finish(true);
        return;
    }
    if (addressAt_ >= options_.addresses.size()) {
        addressAt_ = 0;
        ++baudAt_;
        port_.close();
        portOpen_ = false;
    }
    if (options_.addresses.empty() || baudAt_ >= options_.bauds.size()) {
        finish(false);
        return;
    }
    if (!portOpen_) {
        const int baud = options_.bauds[baudAt_];
        if (!port_.open(options_.port.portIndex, baud)) {
            error_ = port_.lastError();
            finish(false);
            return;
        }
        portOpen_ = true;
        emit speedStarted(baud);
    }
    sendProbe();
}

void TerminalScan::sendProbe()
{
    confirming_ = false;
    sendRead(probeCount);
}

void TerminalScan::sendRead(int count)
{
    const int address = options_.addresses[addressAt_];
    rx_.clear();
    extended_ = false;
    const ByteWriter writer = [this](uint8_t b) { return port_.putByte(b); };
    int failed = 0;
    const std::string line = sendReadRequest(writer, address, probeStart, count, &failed);
    emit traffic(QString::fromStdString(line));
    if (failed > 0 && !port_.isOpen())
        return;  // lineLost has ended the scan
    // Adapters and terminals may hand over a reply only when it is complete: at low
    // speeds the wait covers the whole reply's wire time and a little more.
    const int baud = options_.bauds[baudAt_];
    const int wait = std::max(options_.waitMs, lineTimeMs(5 + 2 * count, baud) + replyMarginMs);
    deadline_.start(lineTimeMs(fixedRequestLength, baud) + wait);
}

void TerminalScan::onByte(quint8 byte)
{
    if (!deadline_.isActive())
        return;  // between probes: a late answer to an earlier one
    rx_.push_back(byte);
    const bool exception = rx_.size() >= 2 && rx_[1] == (functionReadHolding | exceptionFlag);
    const std::size_t complete = exception ? exceptionLength : confirming_ ? confirmLength : replyLength;
    if (rx_.size() >= complete) {
        ScanHit hit;
        if (confirming_ ? matchConfirmation(rx_, pending_) : matchProbeReply(rx_, options_.addresses[addressAt_], hit)) {
            deadline_.stop();
            judge();
        }
    }
}

void TerminalScan::probeTimeout()
{
    if (!rx_.empty() && !extended_) {
        // A reply is on its way: it gets the time of a whole reply.
        extended_ = true;
        deadline_.start(lineTimeMs(confirming_ ? confirmLength : replyLength, options_.bauds[baudAt_]) +
                        options_.waitMs);
        return;
    }
    judge();
}

void TerminalScan::judge()
{
    const int address = options_.addresses[addressAt_];
    if (!rx_.empty())
        emit traffic(QString::fromStdString(frameLogText("<< ", rx_.data(), rx_.size())));
    ScanHit hit;
    const bool answered = confirming_ ? matchConfirmation(rx_, pending_) : matchProbeReply(rx_, address, hit);
    if (confirming_) {
        hit = pending_;
    } else if (answered && address == previousAddress_ && !stopRequested_) {
        pending_ = hit;
        confirming_ = true;
        sendRead(confirmCount);
        return;
    }
    previousAddress_ = address;
    confirming_ = false;
    if (answered) {
        hit.baud = options_.bauds[baudAt_];
        hits_ << hit;
        emit found(hit);
    }
    rx_.clear();
    ++addressAt_;
    ++done_;
    emit progress(done_, total_);
    QTimer::singleShot(0, this, &TerminalScan::nextProbe);
}

void TerminalScan::finish(bool stopped)
{
    if (!running_)
        return;
    running_ = false;
    deadline_.stop();
    port_.close();
    portOpen_ = false;
    emit finished(stopped);
}
