/*
 * Runs one device operation at a time as a chain of Modbus requests and replies. A start method
 * opens the port and startRun() arms TimerSend, whose handler sends one request and starts
 * TimerGet. TimerGet, or in fast exchange the quiet wait after a whole reply, then judges what
 * arrived and moves on, repeats the request or ends the run. Reads reach the host's configuration
 * image only after acceptance, and writes take their words from that image. The host may run a
 * message loop inside a callback, so the timer handlers and run endings hold handlerDepth_, and
 * whatever arrives meanwhile is dropped or left as a flag for a later tick.
 */
#include "link/exchange_engine.h"

#include "model/command_catalogue.h"
#include "model/config_image.h"

#include <algorithm>
#include <vector>

namespace {

// Marks a handler as running: timer ticks and device actions arriving while it
// runs (the host shows a notice or a question) are ignored.
class HandlerScope {
public:
    // Raises the engine's own counter for the life of the object, so an early return in a handler
    // also lowers it again.
    explicit HandlerScope(int& depth) : depth_(depth) { ++depth_; }
    ~HandlerScope() { --depth_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    int& depth_;
};

// A log line of its own: the phrase with a capital first letter.
QString sentenceOf(const std::string& phrase)
{
    QString text = QString::fromStdString(phrase);
    // text[0] may not be touched in an empty string, so an empty phrase comes back empty.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

}  // namespace

// Tab 3, row 5 and emStart give the low byte 3 * 10 + 1 = 31 (0x1F) and the word 0x051F. Values
// beyond 8 bits wrap: row 300 goes out as 44.
uint16_t commandWord(int tab, int row, ExchangeMode mode)
{
    const int low = mode == emResetAll ? resetAllCode : (tab * 10 + static_cast<int>(mode)) & 0xFF;
    return static_cast<uint16_t>(((row & 0xFF) << 8) | low);
}

int progressOf(int blockIndex)
{
    return blockIndex * 5 / 2;  // blockIndex * 0.025 * 100, truncated
}

std::vector<RegisterRange> confirmationReads(int start, int count)
{
    if (count <= 0)
        return {};
    if (count + 1 > maxBlockRegisters) {
        // The + 1 keeps the halves unequal for even counts too: 60 registers become 31 and 29.
        // Equal halves would let a late reply to one half pass for the other.
        const int first = count / 2 + 1;  // 31 and 30 of 61: two lengths, both other than 61
        return {{start, first}, {start + first, count - first}};
    }
    // A block of 8 is confirmed by 9 registers: from `start` when one more register follows the
    // block, else from the register before it.
    const bool roomAfter = start + count < holdingRegisterCount;
    return {{roomAfter ? start : start - 1, count + 1}};
}

QString stoppedLogLine(ExchangeMode mode)
{
    const bool write = mode == emWriteAll || mode == emWriteSelected;
    return write ? QStringLiteral("Запись остановлена пользователем") : QStringLiteral("Обмен остановлен пользователем");
}

QString terminalAddressError(int address)
{
    return QStringLiteral("Номер терминала %1 вне диапазона %2–%3: запрос не отправлен.")
        .arg(address)
        .arg(firstTerminalAddress)
        .arg(lastTerminalAddress);
}

// The intervals set here are only initial ones, since startRun() sets both again from the run's
// pacing. A failed write only warns the user through the host; ending the run is left to the
// line-lost path or to the missing reply.
ExchangeEngine::ExchangeEngine(ExchangeHost& host, QObject* parent) : QObject(parent), host_(host)
{
    TimerSend.setInterval(20);
    TimerGet.setInterval(100);
    TimerSend.setTimerType(Qt::PreciseTimer);
    TimerGet.setTimerType(Qt::PreciseTimer);
    connect(&TimerSend, &QTimer::timeout, this, &ExchangeEngine::TimerSendTimer);
    connect(&TimerGet, &QTimer::timeout, this, &ExchangeEngine::TimerGetTimer);
    connect(&quietWait_, &LineWait::timeout, this, &ExchangeEngine::onReplyQuiet);
    connect(&port_, &TComPort::byteReceived, this, &ExchangeEngine::byteReceived);
    connect(&port_, &TComPort::lineLost, this, &ExchangeEngine::onLineLost);
    connect(&port_, &TComPort::writeFailed, this, [this] { notify(ExchangeNotice::writeFailed); });
    // The clock must run before the first byte or request, because the settle marks are readings
    // of it.
    lineClock_.start();
}

ExchangeEngine::~ExchangeEngine()
{
    TimerSend.stop();
    TimerGet.stop();
    quietWait_.stop();
    port_.close();
}

// Listeners connected directly run inside this call, so whatever they may read has to be set
// before it; startRun() therefore calls it near its end.
void ExchangeEngine::setMode(ExchangeMode mode)
{
    if (exchangeMode_ == mode)
        return;
    exchangeMode_ = mode;
    emit exchangeModeChanged(mode);
}

void ExchangeEngine::enableTimer(QTimer& timer)
{
    if (!timer.isActive())  // enabling an enabled timer keeps its interval running
        timer.start();
}

void ExchangeEngine::armSend()
{
    if (TimerSend.isActive())  // enabling an enabled timer keeps its interval running
        return;
    if (pacing_.fast)
        TimerSend.start(LineWait::wholeMsLeft(sendAfter_));  // TimerSendTimer waits out the rest
    else
        TimerSend.start();
}

int ExchangeEngine::sendPollMs() const
{
    return pacing_.fast ? timerMs(line_.gapUs()) : 20;
}

void ExchangeEngine::notify(ExchangeNotice notice, const QString& text)
{
    host_.notify(notice, text.isEmpty() ? noticeText(notice) : text);
}

void ExchangeEngine::setFailure(ExchangeFailure failure, const QString& text)
{
    lastFailure_ = failure;
    lastFailureText_ = text;
}

bool ExchangeEngine::checkAddress()
{
    const int address = host_.portSettings().deviceAddress;
    if (isTerminalAddress(address))
        return true;
    setFailure(ExchangeFailure::badAddress, terminalAddressError(address));
    host_.appendLog(lastFailureText_, LogColour::none);
    notify(ExchangeNotice::badAddress, lastFailureText_);
    return false;
}

// Settled means that late replies are no longer expected and the line has been quiet, or that the
// limit is reached. A last byte at 1000 ms allows a request from 1050 ms at the earliest; if
// settling began at 10000 ms, a line that never stops talking is waited for only until 13000 ms.
bool ExchangeEngine::lineSettled() const
{
    const qint64 now = lineClock_.elapsed();
    if (now - settleStartMs_ >= settleLimitMs)
        return true;
    return now - lastRequestMs_ >= lateReplyHorizonMs(pacing_) && now - lastByteMs_ >= lineQuietMs;
}

void ExchangeEngine::startSettle()
{
    // A settle already pending keeps its first start time; restarting it would push the limit
    // further away.
    if (!settle_)
        settleStartMs_ = lineClock_.elapsed();
    settle_ = true;
}

// A failure here only records, logs and notifies: no run has begun, so exchangeFinished is not
// emitted and the caller simply returns.
bool ExchangeEngine::openPort()
{
    const ComportSettings settings = host_.portSettings();
    port_.setPortPaths(settings.portPaths);
    if (port_.open(settings.portIndex, baudRateOf(settings.baudIndex)))
        return true;
    setFailure(ExchangeFailure::portNotOpened, noticeText(ExchangeNotice::portNotOpened));
    host_.appendLog(QStringLiteral("Can not open %1").arg(port_.lastError()), LogColour::none);
    notify(ExchangeNotice::portNotOpened);
    return false;
}

// Has a side effect: with nothing selected the host's list gets row 0 selected. It is also called
// at each request, not only at the start of an operation.
int ExchangeEngine::rowForCommand()
{
    int row = host_.selectedRow();
    if (row < 0) {  // no row selected: act on the first and show it selected
        row = 0;
        host_.selectRow(0);
    }
    return row;
}

// The block size depends on the mode, so exchangeMode_ must be set before the result is used. With
// 32 registers per block, block 3 of a full transfer starts at 96, while block 3 of a selected
// transfer counts in standard blocks of 8 and starts at 24.
int ExchangeEngine::firstRegister() const
{
    return blockIndex_ * (fullTransfer() ? pacing_.blockRegisters : exchangeBlockSize);
}

// Expects the port open and the block fields set; for full transfers it replaces registerCount_
// with the configured block size. settle_ is deliberately not part of the reset: if the previous
// run ended after repetitions, the first request here still waits for late replies, up to the old
// limit. The previous reply frames also survive, so a duplicate is noticed across runs.
void ExchangeEngine::startRun(ExchangeMode mode)
{
    pacing_ = clampedPacing(host_.portSettings().pacing);
    line_ = LineTiming(baudRateOf(host_.portSettings().baudIndex));
    TimerSend.setInterval(sendPollMs());
    TimerGet.setInterval(pacing_.responseTimeoutMs);
    sendAfter_ = LineWait::in(pacing_.fast ? line_.gapUs() * 1000 : 0);
    if (mode == emReadAll || mode == emWriteAll)
        registerCount_ = std::min(pacing_.blockRegisters, imageRegisterCount);
    retryCount_ = 0;
    exceptionCode_ = 0;
    confirming_ = false;
    stopRequested_ = false;
    lineLost_ = false;
    blocksTransferred_ = 0;
    blockSent_ = false;
    blockInFlight_ = false;
    lastRunMode_ = mode;
    setFailure(ExchangeFailure::none, QString());
    setMode(mode);
    armSend();
}

void ExchangeEngine::deviceRead()
{
    if (inHandler() || !isIdle())
        return;
    HandlerScope scope(handlerDepth_);
    // The address is checked first, so a bad terminal number never opens the port.
    if (!checkAddress() || !openPort())
        return;
    host_.showProgress(0);
    blockIndex_ = 0;
    registerCount_ = exchangeBlockSize;
    startRun(emReadAll);
}

void ExchangeEngine::deviceWrite()
{
    if (inHandler())
        return;
    HandlerScope scope(handlerDepth_);
    // The question comes before the test for a running exchange.
    if (host_.configEmpty() && !host_.confirmEmptyWrite())
        return;
    if (!isIdle() || !checkAddress() || !openPort())
        return;
    host_.showProgress(0);
    blockIndex_ = 0;
    registerCount_ = exchangeBlockSize;
    startRun(emWriteAll);
}

void ExchangeEngine::startSelected(ExchangeMode mode)
{
    if (inHandler() || !isIdle())
        return;
    HandlerScope scope(handlerDepth_);
    if (!checkAddress() || !openPort())
        return;
    // The blocks are fixed here from the row selected now; selecting another row during the run
    // does not change which blocks are transferred. blockIndex_ is the first one, and
    // actOnValidReply() works through the extra ones.
    const SelectedRange range = computeSelectedRange(host_.currentTab(), rowForCommand());
    blockIndex_ = range.blockIndex;
    registerCount_ = range.registerCount;
    extraBlocks_ = range.extraBlocks;
    extraBlocksLeft_ = range.extraBlocksLeft;
    extraBlockNext_ = range.extraBlockNext;
    startRun(mode);
}

void ExchangeEngine::readSelected()
{
    startSelected(emReadSelected);
}

void ExchangeEngine::writeSelected()
{
    startSelected(emWriteSelected);
}

void ExchangeEngine::startCommand(ExchangeMode mode)
{
    if (inHandler() || !isIdle())
        return;
    HandlerScope scope(handlerDepth_);
    if (!checkAddress() || !openPort())
        return;
    // Called for its side effect only. The command word is built later, in TimerSendTimer(), from
    // the tab and row selected then.
    rowForCommand();
    startRun(mode);
}

void ExchangeEngine::deviceStart()
{
    startCommand(emStart);
}

void ExchangeEngine::deviceStop()
{
    startCommand(emStop);
}

void ExchangeEngine::deviceResetAll()
{
    startCommand(emResetAll);
}

void ExchangeEngine::byteReceived(quint8 byte)
{
    // Noted for stray bytes too, since lineSettled() measures the quiet time from it.
    lastByteMs_ = lineClock_.elapsed();
    rx_.byteReceived(byte);
    // Fast exchange: a reply of the expected length is judged once the line has
    // been quiet for 3.5 characters; a byte after it restarts the wait and makes
    // the reply too long, so it counts as damage. The gap before the next request
    // counts from the last byte too, so the quiet time is part of it.
    if (pacing_.fast) {
        gapAfterLastByte_ = LineWait::in(line_.gapUs() * 1000);
        // An active TimerGet means a request awaits its reply. Otherwise the byte can only push
        // back the gap and the settling, and nothing is judged.
        const int length = TimerGet.isActive() ? expectedReplyLength(rx_, expected_) : 0;
        if (length > 0 && rx_.rxCount >= length)
            quietWait_.start(LineWait::in(line_.quietUs() * 1000));
    }
}

// When a handler is running, TimerGetTimer() returns at once and TimerGet stays active, so the
// reply is judged at one of its later ticks.
void ExchangeEngine::onReplyQuiet()
{
    if (TimerGet.isActive())
        TimerGetTimer();
}

void ExchangeEngine::stop()
{
    if (isIdle())
        return;
    stopRequested_ = true;
    // A request awaiting its reply ends at TimerGet's tick; a handler under a box
    // leaves it to the next tick.
    if (inHandler() || TimerGet.isActive())
        return;
    HandlerScope scope(handlerDepth_);
    endStopped();
}

// The mode is kept in a local because setMode() clears it before the signal needs it. The callers
// hold a HandlerScope, as they do for the other run endings, so a slot called directly by
// exchangeFinished cannot start the next operation: it would be ignored.
void ExchangeEngine::endStopped()
{
    const ExchangeMode mode = exchangeMode_;
    TimerGet.stop();
    TimerSend.stop();
    quietWait_.stop();
    stopRequested_ = false;
    retryCount_ = 0;
    confirming_ = false;
    settle_ = false;
    setFailure(ExchangeFailure::stopped, stoppedLogLine(mode));
    host_.hideProgress();
    host_.appendLog(lastFailureText_, LogColour::none);
    port_.close();
    setMode(emIdle);
    emit exchangeFinished(mode, false, ExchangeFailure::stopped);
}

void ExchangeEngine::onLineLost()
{
    if (isIdle())
        return;
    lineLost_ = true;
    // Typical when the break shows up while a request is being written or the host has a box open.
    // If the run ends before the tick comes, the tick finds the engine idle and does nothing.
    if (inHandler()) {
        armSend();  // its next tick after the handler ends the run
        return;
    }
    HandlerScope scope(handlerDepth_);
    endLineLost();
}

void ExchangeEngine::endLineLost()
{
    const ExchangeMode mode = exchangeMode_;
    TimerGet.stop();
    TimerSend.stop();
    quietWait_.stop();
    lineLost_ = false;
    stopRequested_ = false;
    retryCount_ = 0;
    confirming_ = false;
    settle_ = false;
    // Built before port_.close(), because it asks port_ about the open port and the reason for the
    // loss.
    setFailure(ExchangeFailure::lineLost,
               lineLostText(portName(port_.openIndex()), port_.device(), port_.lineLossReason()));
    setMode(emIdle);
    host_.hideProgress();
    if (mode == emReadAll || mode == emWriteAll)
        blocksTransferred_ = blockIndex_;
    // blockIndex_ counts confirmed blocks, as it grows only after a valid reply. With blockIndex_
    // 5 and blockSent_ set, blocks 0 to 4 are done and block 5 may have been stored. Both must be
    // read before blockIndex_ is zeroed below.
    blockInFlight_ = blockSent_;
    if (mode == emWriteAll)  // the block whose reply was lost may have been stored
        host_.appendLog(writtenBlocksText(blocksTransferred_, blocksInTransfer(), blockInFlight_), LogColour::none);
    blockIndex_ = 0;
    host_.appendLog(lastFailureText_, LogColour::none);
    port_.close();
    notify(ExchangeNotice::lineLost, lastFailureText_);
    emit exchangeFinished(mode, false, ExchangeFailure::lineLost);
}

void ExchangeEngine::TimerSendTimer()
{
    if (inHandler())
        return;
    HandlerScope scope(handlerDepth_);
    // Makes each tick a single shot; the branches that still have to wait start the timer again.
    // The order of the tests matters: a lost line or a stop ends the run even while the line is
    // settling.
    TimerSend.stop();
    if (isIdle())
        return;
    if (lineLost_) {
        endLineLost();
        return;
    }
    if (stopRequested_) {
        endStopped();
        return;
    }
    if (settle_) {
        rx_.clear();  // whatever arrives now answers an earlier request
        if (!lineSettled()) {
            TimerSend.start(sendPollMs());
            return;
        }
        settle_ = false;
    }
    if (pacing_.fast && sendAfter_.remainingTimeNSecs() > 0) {
        TimerSend.start(LineWait::wholeMsLeft(sendAfter_));  // the gap is not over yet
        return;
    }

    // Built at every tick from the tab and row selected now.
    const uint16_t word = commandWord(host_.currentTab(), rowForCommand(), exchangeMode_);
    rx_.clear();
    quietWait_.stop();

    const int address = host_.portSettings().deviceAddress;
    const int start = firstRegister() + imageRegisterOffset;
    const ByteWriter writer = [this](uint8_t b) { return port_.putByte(b); };
    int failed = 0;
    std::string text;
    switch (exchangeMode_) {
    case emReadAll:
    case emReadSelected: {
        // A confirming read already holds a holding register number, so the image offset must not
        // be added again.
        const RegisterRange read = confirming_ ? confirmReads_[confirmAt_] : RegisterRange{start, registerCount_};
        text = sendReadRequest(writer, address, read.start, read.count, &failed);
        expected_ = expectedRead(address, read.start, read.count);
        break;
    }
    case emWriteAll:
    case emWriteSelected: {
        const ConfigImage& image = host_.configImage();
        // The words are fetched at each try, so a repetition sends what the image holds at that
        // moment. The max() keeps a negative count from turning into a huge size.
        std::vector<uint16_t> words(static_cast<std::size_t>(std::max(registerCount_, 0)));
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = image.reg(firstRegister() + static_cast<int>(i));
        text = sendWriteRequest(writer, address, start, words.data(), registerCount_, &failed);
        expected_ = expectedWrite(address, start, registerCount_);
        break;
    }
    case emStart:
    case emStop:
    case emResetAll:
        text = sendWriteRequest(writer, address, commandRegister, &word, 1, &failed);
        expected_ = expectedWrite(address, commandRegister, 1);
        break;
    case emIdle:
        return;
    }
    lastRequestMs_ = lineClock_.elapsed();
    // Set before the test for a broken line, so that endLineLost() counts this block as possibly
    // stored.
    blockSent_ = true;
    // A loss reported during the writing above only set the flag, because this handler was
    // running; it is acted on here instead of waiting for a reply.
    if (lineLost_ || port_.lineBroken()) {
        host_.appendLog(QString::fromStdString(text), LogColour::navy);
        endLineLost();
        return;
    }
    if (failed > 0)
        port_.warnWriteFailed();
    host_.appendLog(QString::fromStdString(text), LogColour::navy);
    if (pacing_.fast) {
        // The timeout counts from the moment the request has left, and a reply
        // that has begun may take its wire time to end.
        TimerGet.setInterval(replyWindowMs(line_, expected_, pacing_.responseTimeoutMs));
    }
    enableTimer(TimerGet);
}

// Reached from TimerGet's timeout and, in fast exchange, from onReplyQuiet(). With no bytes held
// the try counts as silent; otherwise the frame is accepted, sent for confirmation, or treated as
// a failed try.
void ExchangeEngine::TimerGetTimer()
{
    if (inHandler())
        return;
    HandlerScope scope(handlerDepth_);
    if (isIdle()) {
        TimerGet.stop();
        return;
    }
    if (lineLost_) {
        endLineLost();
        return;
    }

    quietWait_.stop();
    // A request after this judgement waits for the gap after the last byte heard so far.
    sendAfter_ = gapAfterLastByte_;
    bool dataLoss = false;
    exceptionCode_ = 0;
    if (rx_.rxCount != 0) {
        TimerGet.stop();
        // Local to this try, so only the last one decides the notice: three silent tries followed
        // by a garbled reply end as dataLoss, not noReply.
        dataLoss = true;
        const std::vector<uint8_t> frame = rx_.heldBytes();
        // Registers land in the image only once the engine has accepted them.
        const Reply reply = decodeReply(rx_, expected_);
        const bool valid = reply.accepted();
        host_.appendLog(QString::fromStdString(frameLogText("<< ", frame.data(), frame.size())),
                        valid ? LogColour::maroon : LogColour::none);
        if (reply.kind == ReplyKind::exception) {
            exceptionCode_ = reply.exceptionCode;
            host_.appendLog(sentenceOf(exceptionText(exceptionCode_)), LogColour::none);
        }
        // Copied now because takeReadReply() clears confirming_. After a repetition the line
        // settles before the confirming read goes out, so its acceptance needs no second settling.
        const bool confirmation = confirming_;  // the line settled before it was sent
        const ReadReply read = valid && reading() ? takeReadReply(reply.registers, frame) : ReadReply::accepted;
        if (valid && read == ReadReply::confirming) {
            // Replies to the earlier tries of this request may still come.
            if (retryCount_ > 0)
                startSettle();
            if (stopRequested_)
                endStopped();
            else
                armSend();
            return;
        }
        // A refuted reply is a valid frame that passes neither this test nor the one above, and so
        // falls through to the repetition below.
        if (valid && read == ReadReply::accepted) {
            if (!reading())
                previousReply_ = frame;
            // Replies to the earlier tries of this request may still come.
            if (retryCount_ > 0 && !confirmation)
                startSettle();
            retryCount_ = 0;
            actOnValidReply();
            // If the last reply has already ended the run, a stop requested meanwhile comes too
            // late and the run stays a success.
            if (stopRequested_ && !isIdle())
                endStopped();
            return;
        }
        if (reply.kind == ReplyKind::foreign)
            host_.appendLog(QStringLiteral("Ответ не на этот запрос: ") + QString::fromStdString(reply.mismatch),
                            LogColour::none);
    }

    // Every try gets its whole window, after the line has settled; a block
    // awaiting confirmation is asked for again from the start.
    TimerGet.stop();
    confirming_ = false;
    if (stopRequested_) {
        endStopped();
        return;
    }
    startSettle();
    ++retryCount_;
    // With 3 repetitions, retryCount_ 1 to 3 ask again and 4 fails, which makes four tries. The
    // count is kept while a block is being confirmed, so a refuted block uses up the same
    // allowance.
    if (retryCount_ <= pacing_.repetitions) {
        host_.appendLog(QStringLiteral("Ошибка. Повтор (попытка %1)").arg(retryCount_), LogColour::none);
        armSend();
        return;
    }
    fail(dataLoss);
}

// Holds a block in pendingWords_ until it can be trusted to answer this request, and only then
// writes it to the image. A first, unrepeated reply that matches no recent frame is accepted
// directly.
ExchangeEngine::ReadReply ExchangeEngine::takeReadReply(const std::vector<uint16_t>& words,
                                                        const std::vector<uint8_t>& frame)
{
    const int first = firstRegister();
    // A block reaching past the end of the image is cut: with 6 registers left, only 6 of 8 are
    // used.
    const int count = std::clamp(registerCount_, 0, imageRegisterCount - first);
    if (!confirming_) {
        // Two neighbouring blocks holding only zeros give identical frames, so the second is read
        // again although nothing went wrong. Both frames are compared because after a confirming
        // read previousReply_ no longer holds the block's own reply.
        const bool seenBefore = frame == previousReply_ || frame == previousBlockReply_;
        previousReply_ = frame;
        previousBlockReply_ = frame;
        pendingWords_.assign(static_cast<std::size_t>(count), 0);
        for (int i = 0; i < count && i < static_cast<int>(words.size()); ++i)
            pendingWords_[static_cast<std::size_t>(i)] = words[static_cast<std::size_t>(i)];
        if (retryCount_ > 0 || seenBefore) {
            confirming_ = true;
            confirmReads_ = confirmationReads(first + imageRegisterOffset, count);
            confirmAt_ = 0;
            host_.appendLog(seenBefore ? QStringLiteral("Ответ совпадает с предыдущим: блок читается ещё раз "
                                                        "запросом другой длины")
                                       : QStringLiteral("Ответ после повтора: блок читается ещё раз "
                                                        "запросом другой длины"),
                            LogColour::none);
            return ReadReply::confirming;
        }
    } else {
        previousReply_ = frame;
        const RegisterRange read = confirmReads_[confirmAt_];
        for (int i = 0; i < read.count; ++i) {
            const int r = read.start - imageRegisterOffset + i;
            // The additional register of a confirming read lies outside the block and is not
            // compared: for a block at 8 to 15 read as 9 registers, register 16 is skipped.
            if (r < first || r >= first + count)
                continue;
            if (static_cast<std::size_t>(i) >= words.size() ||
                words[static_cast<std::size_t>(i)] != pendingWords_[static_cast<std::size_t>(r - first)]) {
                host_.appendLog(QStringLiteral("Блок не подтвердился: прежний ответ был не на этот запрос"),
                                LogColour::none);
                return ReadReply::refuted;
            }
        }
        // A block confirmed in two halves needs both to match; until then the image keeps its old
        // contents.
        if (++confirmAt_ < confirmReads_.size())
            return ReadReply::confirming;
        confirming_ = false;
    }
    ConfigImage& image = host_.configImage();
    for (int i = 0; i < count; ++i)
        image.setReg(first + i, pendingWords_[static_cast<std::size_t>(i)]);
    return ReadReply::accepted;
}

void ExchangeEngine::actOnValidReply()
{
    const ExchangeMode mode = exchangeMode_;
    switch (mode) {
    case emStart:
    case emStop:
    case emResetAll: {
        const QString line = mode == emStart  ? QStringLiteral("Старт прошел успешно")
                             : mode == emStop ? QStringLiteral("Стоп прошел успешно")
                                              : QStringLiteral("Общий сброс прошел успешно");
        host_.appendLog(line, LogColour::maroon);
        setMode(emIdle);
        port_.close();
        emit exchangeFinished(mode, true, ExchangeFailure::none);
        break;
    }
    case emReadAll:
    case emWriteAll:
        nextFullBlock();
        break;
    case emReadSelected:
    case emWriteSelected:
        // retryCount_ was zeroed before this call, so each extra block has its full number of
        // repetitions.
        if (extraBlocksLeft_ > 0) {
            --extraBlocksLeft_;
            blockIndex_ = extraBlocks_[static_cast<std::size_t>(std::clamp(extraBlockNext_++, 0, 3))];
            registerCount_ = exchangeBlockSize;
            armSend();
        } else {
            host_.refreshRow(host_.currentTab(), std::max(host_.selectedRow(), 0));
            port_.close();
            setMode(emIdle);
            emit exchangeFinished(mode, true, ExchangeFailure::none);
        }
        break;
    case emIdle:
        break;
    }
}

void ExchangeEngine::nextFullBlock()
{
    // From here blockIndex_ is the number of finished blocks, and firstRegister() gives the
    // registers covered. Nothing has been sent for the next block yet, hence blockSent_ is
    // cleared.
    ++blockIndex_;
    blockSent_ = false;
    const int done = std::min(firstRegister(), imageRegisterCount);
    // The standard blocks keep their steps (2, 5, 7 ... 102); larger ones count registers.
    host_.setProgress(pacing_.blockRegisters == exchangeBlockSize ? progressOf(blockIndex_)
                                                                   : done * 100 / imageRegisterCount);
    if (done < imageRegisterCount) {
        // The last block may be shorter: with 20 registers left and blocks of 32, it asks for 20.
        registerCount_ = std::min(pacing_.blockRegisters, imageRegisterCount - done);
        armSend();
    } else {
        finishAll(exchangeMode_);
    }
}

// The port is closed before the notice, which may stay open for long, while the mode turns idle
// only after it.
void ExchangeEngine::finishAll(ExchangeMode mode)
{
    blocksTransferred_ = blockIndex_;
    host_.rebuildList();
    port_.close();
    host_.hideProgress();
    notify(mode == emWriteAll ? ExchangeNotice::writeAllDone : ExchangeNotice::readAllDone);
    if (mode == emReadAll)
        host_.readAllSucceeded();
    setMode(emIdle);
    host_.enableWriteSelected();
    emit exchangeFinished(mode, true, ExchangeFailure::none);
}

// The mode is already idle when the host shows the notice, so it is the caller's HandlerScope that
// keeps a new operation from starting on the port still open.
void ExchangeEngine::fail(bool dataLoss)
{
    const ExchangeMode mode = exchangeMode_;
    const ExchangeNotice notice = dataLoss ? ExchangeNotice::dataLoss : ExchangeNotice::noReply;
    confirming_ = false;
    // A refusal is named in the log and the failure's text; the box keeps the notice's text.
    setFailure(dataLoss ? ExchangeFailure::dataLoss : ExchangeFailure::noReply,
               exceptionCode_ != 0 ? QStringLiteral("Ошибка: %1.").arg(QString::fromStdString(exceptionText(exceptionCode_)))
                                   : noticeText(notice));
    retryCount_ = 0;
    setMode(emIdle);
    host_.hideProgress();
    TimerGet.stop();
    TimerSend.stop();
    quietWait_.stop();
    if (mode == emReadAll || mode == emWriteAll)
        blocksTransferred_ = blockIndex_;
    if (mode == emWriteAll)  // how far it got: the terminal holds these blocks of the new program
        host_.appendLog(writtenBlocksText(blocksTransferred_, blocksInTransfer()), LogColour::none);
    blockIndex_ = 0;
    host_.appendLog(lastFailureText_, LogColour::none);
    notify(notice);
    port_.close();
    emit exchangeFinished(mode, false, lastFailure_);
}
