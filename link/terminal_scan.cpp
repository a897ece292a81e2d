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

bool matchReplyEnding(const std::vector<uint8_t>& bytes, ScanHit& hit)
{
    for (const std::size_t length : {std::size_t(replyLength), std::size_t(exceptionLength)}) {
        if (bytes.size() < length)
            continue;
        const std::size_t at = bytes.size() - length;
        const int address = bytes[at];
        if (address == 0)
            continue;
        const std::vector<uint8_t> frame(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        if (matchProbeReply(frame, address, hit))
            return true;
    }
    return false;
}

int lateRetryWaitMs(int waitMs)
{
    return std::max(300, 4 * waitMs);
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
    retryAt_ = 0;
    late_.clear();
    line_.clear();
    tailHeard_ = false;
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
    if (retrying() && !tailHeard_ && portOpen_) {
        // The last numbers' late replies come in while nothing is asked.
        tailHeard_ = true;
        QTimer::singleShot(lateRetryWaitMs(options_.waitMs), this, &TerminalScan::nextProbe);
        return;
    }
    if (retrying() && retryAt_ >= static_cast<std::size_t>(late_.size())) {
        // Every number and every second try of this speed is done.
        addressAt_ = 0;
        retryAt_ = 0;
        late_.clear();
        line_.clear();
        tailHeard_ = false;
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
    probeAddress_ = retrying() ? late_[static_cast<qsizetype>(retryAt_)].address : options_.addresses[addressAt_];
    confirming_ = false;
    sendRead(probeCount);
}

void TerminalScan::sendRead(int count)
{
    const int address = probeAddress_;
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
    const int shortWait = std::max(options_.waitMs, lineTimeMs(5 + 2 * count, baud) + replyMarginMs);
    const int wait = retrying() ? lateRetryWaitMs(shortWait) : shortWait;
    deadline_.start(lineTimeMs(fixedRequestLength, baud) + wait);
}

void TerminalScan::onByte(quint8 byte)
{
    line_.push_back(byte);
    if (line_.size() > std::size_t(replyLength))
        line_.erase(line_.begin());
    noteLateReply();
    if (!deadline_.isActive())
        return;  // between probes: a late answer to an earlier one
    rx_.push_back(byte);
    const bool exception = rx_.size() >= 2 && rx_[1] == (functionReadHolding | exceptionFlag);
    const std::size_t complete = exception ? exceptionLength : confirming_ ? confirmLength : replyLength;
    if (rx_.size() >= complete) {
        ScanHit hit;
        if (confirming_ ? matchConfirmation(rx_, pending_) : matchProbeReply(rx_, probeAddress_, hit)) {
            deadline_.stop();
            judge();
        }
    }
}

void TerminalScan::noteLateReply()
{
    ScanHit hit;
    if (!matchReplyEnding(line_, hit) || hit.address == probeAddress_ || !probedAtThisSpeed(hit.address) ||
        answeredAtThisSpeed(hit.address))
        return;
    hit.baud = options_.bauds[baudAt_];
    late_ << hit;
    ++total_;  // its second try
}

bool TerminalScan::probedAtThisSpeed(int address) const
{
    const auto& all = options_.addresses;
    const auto end = retrying() ? all.end() : all.begin() + static_cast<std::ptrdiff_t>(addressAt_);
    return std::find(all.begin(), end, address) != end;
}

bool TerminalScan::answeredAtThisSpeed(int address) const
{
    const int baud = options_.bauds[baudAt_];
    const auto same = [&](const ScanHit& h) { return h.address == address && h.baud == baud; };
    return std::any_of(hits_.begin(), hits_.end(), same) || std::any_of(late_.begin(), late_.end(), same);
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
    if (!rx_.empty())
        emit traffic(QString::fromStdString(frameLogText("<< ", rx_.data(), rx_.size())));
    const int address = probeAddress_;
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
    } else if (retrying()) {
        // Late again: the late reply counts for its number.
        hits_ << late_[static_cast<qsizetype>(retryAt_)];
        emit found(hits_.last());
    }
    rx_.clear();
    probeAddress_ = 0;  // no probe under way: every reply now is late
    if (retrying())
        ++retryAt_;
    else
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
