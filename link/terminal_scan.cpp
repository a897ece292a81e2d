#include "link/terminal_scan.h"

#include "link/port_list.h"

#include "modbus/line_timing.h"
#include "modbus/modbus.h"
#include "model/config_image.h"
#include "model/hex_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

constexpr int probeStart = imageRegisterOffset;   // the first block: holding registers 4..11
constexpr int probeCount = exchangeBlockSize;
// Nine registers make a Modbus reply of 23 bytes, eight make one of 21, so a late reply to the
// probe can be told from the reply to the confirmation.
constexpr int confirmCount = probeCount + 1;      // another reply length
constexpr int replyMarginMs = 15;

ExpectedReply probeOf(int address, int count)
{
    return expectedRead(address, probeStart, count);
}

// The reply to `request` that begins at bytes[at], when one does: its registers or its
// refusal (an exception reply of code 0 is no answer).
bool replyAt(const std::vector<uint8_t>& bytes, std::size_t at, const ExpectedReply& request, Reply& reply)
{
    for (const int length : {replyLength(request), exceptionReplyLength}) {
        if (at + static_cast<std::size_t>(length) > bytes.size())
            continue;
        reply = decodeReply(bytes.data() + at, static_cast<std::size_t>(length), request);
        if (reply.kind == ReplyKind::registers ||
            (reply.kind == ReplyKind::exception && reply.exceptionCode != 0 && !isGatewayException(reply.exceptionCode)))
            return true;
    }
    return false;
}

// The first reply to `request` anywhere in `bytes`.
bool findReply(const std::vector<uint8_t>& bytes, const ExpectedReply& request, Reply& reply)
{
    // Searching from every position finds the reply behind noise or behind another terminal's late
    // reply in the same buffer.
    for (std::size_t at = 0; at < bytes.size(); ++at)
        if (bytes[at] == lowByte(request.address) && replyAt(bytes, at, request, reply))
            return true;
    return false;
}

// Whether the scan's port is a Modbus TCP gateway.
bool scansGateway(const ScanOptions& options)
{
    return isModbusTcpPort(portDevice(options.port.portIndex, options.port.portPaths));
}

}  // namespace

QString ScanHit::answerText() const
{
    if (exceptionCode != 0)
        return QStringLiteral("exception %1").arg(exceptionCode);
    QStringList words;
    for (uint16_t w : firstBlock)
        words << QString::fromStdString(hex4(w));
    return words.join(u' ');
}

QByteArray scanHitsCsv(const QList<ScanHit>& hits)
{
    QByteArray csv = "speed,number,exception";
    for (int r = 0; r < probeCount; ++r)
        csv += ',' + QByteArray::number(probeStart + r);
    csv += '\n';
    for (const ScanHit& hit : hits) {
        csv += QByteArray::number(hit.baud) + ',' + QByteArray::number(hit.address) + ',';
        if (hit.exceptionCode != 0)
            csv += QByteArray::number(hit.exceptionCode) + QByteArray(probeCount, ',');
        else
            for (uint16_t w : hit.firstBlock)
                csv += ',' + QByteArray::fromStdString(hex4(w));
        csv += '\n';
    }
    return csv;
}

QByteArray scanHitsJson(const QList<ScanHit>& hits)
{
    QJsonArray list;
    for (const ScanHit& hit : hits) {
        QJsonObject entry{{QStringLiteral("baud"), hit.baud}, {QStringLiteral("address"), hit.address}};
        QJsonArray registers;
        for (uint16_t w : hit.firstBlock)
            registers.append(w);
        entry.insert(QStringLiteral("registers"), hit.exceptionCode != 0 ? QJsonValue() : QJsonValue(registers));
        entry.insert(QStringLiteral("exception"), hit.exceptionCode != 0 ? QJsonValue(hit.exceptionCode) : QJsonValue());
        list.append(entry);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

bool matchProbeReply(const std::vector<uint8_t>& bytes, int address, ScanHit& hit)
{
    Reply reply;
    if (!findReply(bytes, probeOf(address, probeCount), reply))
        return false;
    hit.address = address;
    hit.exceptionCode = reply.exceptionCode;
    // Zeroed first, because a refusal brings no registers and hit may still hold an earlier block.
    hit.firstBlock = {};
    std::copy_n(reply.registers.begin(), std::min(reply.registers.size(), hit.firstBlock.size()),
                hit.firstBlock.begin());
    return true;
}

bool matchConfirmation(const std::vector<uint8_t>& bytes, const ScanHit& hit)
{
    // An exception reply has one length for every request: the same exception again.
    Reply reply;
    if (!findReply(bytes, probeOf(hit.address, hit.exceptionCode != 0 ? probeCount : confirmCount), reply))
        return false;
    // Registers before and a refusal now do not match: the hit's code is 0, and replyAt() accepts
    // only refusals with another code.
    if (hit.exceptionCode != 0 || reply.kind == ReplyKind::exception)
        return reply.exceptionCode == hit.exceptionCode;
    // Compares the eight registers of the first probe; the ninth was asked for only to change the
    // length.
    return std::equal(hit.firstBlock.begin(), hit.firstBlock.end(), reply.registers.begin());
}

bool matchReplyEnding(const std::vector<uint8_t>& bytes, ScanHit& hit)
{
    for (const int length : {readReplyLength(probeCount), exceptionReplyLength}) {
        if (bytes.size() < static_cast<std::size_t>(length))
            continue;
        // Only a reply that ends with the newest byte counts. The address is taken from the frame
        // itself, as the sender is not known beforehand.
        const std::size_t at = bytes.size() - static_cast<std::size_t>(length);
        const int address = bytes[at];
        if (address == broadcastAddress)
            continue;
        const std::vector<uint8_t> frame(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        if (matchProbeReply(frame, address, hit))
            return true;
    }
    return false;
}

int lateRetryWaitMs(int waitMs)
{
    // Four times the normal wait but at least 300 ms: a wait of 50 gives 300, a wait of 100 gives
    // 400.
    return std::max(300, 4 * waitMs);
}

TerminalScan::TerminalScan(QObject* parent) : QObject(parent)
{
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &TerminalScan::probeTimeout);
    connect(&port_, &TComPort::bytesReceived, this, [this](const QByteArray& bytes) {
        for (const char c : bytes) {
            if (!port_.isOpen())  // a byte ended the scan
                return;
            onByte(static_cast<uint8_t>(c));
        }
    });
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
    // Behind a Modbus TCP gateway the line runs at the gateway's speed: the unit ids are asked once.
    if (scansGateway(options_) && options_.bauds.size() > 1)
        options_.bauds = {options_.bauds.front()};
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
    port_.setPortChoice(options_.port.portChoice);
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
        port_.setDirection(options_.port.direction);
        if (!port_.open(options_.port.portIndex, baud)) {
            error_ = port_.lastError();
            finish(false);
            return;
        }
        portOpen_ = true;
        // Said once per device in this process: here or nowhere.
        for (const QString& note : port_.openNotes())
            emit traffic(note);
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
    const std::vector<uint8_t> frame = readRequestFrame(address, probeStart, count);
    const bool written = port_.writeFrame(frame);  // as one frame, RTS switched around it where set
    emit traffic(QString::fromStdString(frameLogText(">> ", frame.data(), frame.size())));
    if (!written && !port_.isOpen())
        return;  // lineLost has ended the scan
    // Adapters and terminals may hand over a reply only when it is complete: at low
    // speeds the wait covers the whole reply's wire time and a little more.
    const LineTiming line(options_.bauds[baudAt_]);
    const ExpectedReply request = probeOf(address, count);
    const int shortWait = std::max(options_.waitMs, line.wireTimeMs(replyLength(request)) + replyMarginMs);
    const int wait = retrying() ? lateRetryWaitMs(shortWait) : shortWait;
    deadline_.start(line.wireTimeMs(requestLength(request)) + wait);
}

void TerminalScan::onByte(quint8 byte)
{
    line_.push_back(byte);
    // The window holds as many bytes as one full register reply. It is fed before the deadline
    // test below, so replies between probes are seen as well.
    if (line_.size() > static_cast<std::size_t>(readReplyLength(probeCount)))
        line_.erase(line_.begin());
    noteLateReply();
    if (!deadline_.isActive())
        return;  // between probes: a late answer to an earlier one
    rx_.push_back(byte);
    // A set exception flag in the second byte announces the short refusal. Without this test a
    // refusal would sit there until the deadline.
    const bool exception = rx_.size() >= 2 && rx_[1] == (functionReadHolding | exceptionFlag);
    const int complete = exception ? exceptionReplyLength : readReplyLength(confirming_ ? confirmCount : probeCount);
    if (rx_.size() >= static_cast<std::size_t>(complete)) {
        ScanHit hit;
        // Enough bytes without a match may be noise or another terminal's reply, so the probe goes
        // on listening. The hit found here is dropped, as judge() matches the same bytes again.
        if (confirming_ ? matchConfirmation(rx_, pending_) : matchProbeReply(rx_, probeAddress_, hit)) {
            deadline_.stop();
            judge();
        }
    }
}

void TerminalScan::noteLateReply()
{
    ScanHit hit;
    // The current address is left out because its reply belongs to the running probe. An address
    // not yet asked at this speed cannot be late, and one already noted needs no further try.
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
    // In the first pass only the addresses before the current one have been asked: with 1, 2, 3
    // and addressAt_ at 2, a reply from 1 counts and one from 3 does not.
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
    // Granted once per request, so that steady noise on the line cannot hold the scan at one
    // address.
    if (!rx_.empty() && !extended_) {
        // A reply is on its way: it gets the time of a whole reply.
        extended_ = true;
        const LineTiming line(options_.bauds[baudAt_]);
        deadline_.start(line.wireTimeMs(readReplyLength(confirming_ ? confirmCount : probeCount)) + options_.waitMs);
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
        // The confirmation only decides whether the first answer counts; what gets recorded is
        // that first answer.
        hit = pending_;
    } else if (answered && address == previousAddress_ && !stopRequested_) {
        // The same number was asked just before, at the last speed or in the first pass, so this
        // may be the late answer to that request. Only a reply of the other length proves that the
        // terminal answers now. After stop() the answer is taken as it is.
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
    // A receiver of found() or progress() may call stop(): with no deadline running it only sets
    // the flag, and the queued nextProbe() ends the scan.
    QTimer::singleShot(0, this, &TerminalScan::nextProbe);
}

void TerminalScan::finish(bool stopped)
{
    if (!running_)
        return;
    // Cleared before the port is closed and the signal goes out, so that a nested call returns at
    // the test above and finished() comes once per scan.
    running_ = false;
    deadline_.stop();
    port_.close();
    portOpen_ = false;
    emit finished(stopped);
}
