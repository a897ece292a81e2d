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
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

}  // namespace

uint16_t commandWord(int tab, int row, ExchangeMode mode)
{
    const int low = mode == emResetAll ? resetAllCode : (tab * 10 + static_cast<int>(mode)) & 0xFF;
    return static_cast<uint16_t>(((row & 0xFF) << 8) | low);
}

int progressOf(int blockIndex)
{
    return blockIndex * 100 / (exchangeBlockCount - 1);  // the last block but one shows 100
}

std::vector<RegisterRange> confirmationReads(int start, int count)
{
    if (count <= 0)
        return {};
    if (count + 1 > maxBlockRegisters) {
        const int first = count / 2 + 1;  // 31 and 30 of 61: two lengths, both other than 61
        return {{start, first}, {start + first, count - first}};
    }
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

ExchangeEngine::ExchangeEngine(QObject* parent) : QObject(parent)
{
    sendTimer_.setInterval(20);
    replyTimer_.setInterval(100);
    sendTimer_.setTimerType(Qt::PreciseTimer);
    replyTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sendTimer_, &QTimer::timeout, this, &ExchangeEngine::onSendTimer);
    connect(&replyTimer_, &QTimer::timeout, this, &ExchangeEngine::onReplyTimer);
    connect(&quietWait_, &LineWait::timeout, this, &ExchangeEngine::onReplyQuiet);
    connect(&port_, &TComPort::byteReceived, this, &ExchangeEngine::byteReceived);
    connect(&port_, &TComPort::lineLost, this, &ExchangeEngine::onLineLost);
    connect(&port_, &TComPort::writeFailed, this, [this] { tell(ExchangeNotice::writeFailed); });
    lineClock_.start();
}

ExchangeEngine::~ExchangeEngine()
{
    abandon();
}

void ExchangeEngine::abandon()
{
    sendTimer_.stop();
    replyTimer_.stop();
    quietWait_.stop();
    port_.close();
    stopRequested_ = false;
    lineLost_ = false;
    settle_ = false;
    confirming_ = false;
    exchangeMode_ = emIdle;
    state_ = EngineState::idle;
}

void ExchangeEngine::setMode(ExchangeMode mode)
{
    if (exchangeMode_ == mode)
        return;
    exchangeMode_ = mode;
    emit exchangeModeChanged(mode);
}

void ExchangeEngine::setState(EngineState state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

void ExchangeEngine::armSend()
{
    setState(settle_ ? EngineState::draining : EngineState::pacing);
    if (sendTimer_.isActive())  // enabling an enabled timer keeps its interval running
        return;
    if (pacing_.fast)
        sendTimer_.start(LineWait::wholeMsLeft(sendAfter_));  // onSendTimer waits out the rest
    else
        sendTimer_.start();
}

int ExchangeEngine::sendPollMs() const
{
    return pacing_.fast ? timerMs(line_.gapUs()) : 20;
}

void ExchangeEngine::tell(ExchangeNotice notice, const QString& text)
{
    result_.messages.push_back({notice, text.isEmpty() ? noticeText(notice) : text, exchangeMode_,
                                port_.lastError(), isFailureNotice(notice) ? result_.diagnosis : QString(),
                                exceptionCode_});
}

void ExchangeEngine::log(const QString& line, LogColour colour)
{
    emit logLine(line, colour);
}

bool ExchangeEngine::lineSettled() const
{
    const qint64 now = lineClock_.elapsed();
    if (now - settleStartMs_ >= settleLimitMs)
        return true;
    return now - lastRequestMs_ >= lateReplyHorizonMs(pacing_) && now - lastByteMs_ >= lineQuietMs;
}

void ExchangeEngine::startSettle()
{
    if (!settle_)
        settleStartMs_ = lineClock_.elapsed();
    settle_ = true;
}

bool ExchangeEngine::openPort(const ComportSettings& settings)
{
    port_.setPortPaths(settings.portPaths);
    port_.setDirection(settings.direction);
    if (port_.open(settings.portIndex, baudRateOf(settings.baudIndex))) {
        for (const QString& note : port_.openNotes())
            log(note);
        return true;
    }
    log(QStringLiteral("Can not open %1").arg(port_.lastError()));
    tell(ExchangeNotice::portNotOpened);
    return false;
}

void ExchangeEngine::selectElement(int tab, int row)
{
    job_.tab = tab;
    job_.row = std::max(row, 0);
}

int ExchangeEngine::firstRegister() const
{
    return blockIndex_ * (fullTransfer() ? pacing_.blockRegisters : exchangeBlockSize);
}

bool ExchangeEngine::start(ExchangeMode mode, const ExchangeJob& job, ConfigImage& image)
{
    if (inHandler() || !isIdle() || mode == emIdle)
        return false;
    HandlerScope scope(handlerDepth_);
    result_ = ExchangeResult();
    result_.mode = mode;
    job_ = job;
    job_.row = std::max(job.row, 0);
    image_ = &image;
    pacing_ = clampedPacing(job.settings.pacing);
    result_.blocksInTransfer = blocksInTransfer();
    const int address = job.settings.deviceAddress;
    if (!isTerminalAddress(address)) {
        result_.failure = ExchangeFailure::badAddress;
        result_.failureText = terminalAddressError(address);
        log(result_.failureText);
        tell(ExchangeNotice::badAddress, result_.failureText);
        emit finished(result_);
        return true;
    }
    if (!openPort(job.settings)) {
        result_.failure = ExchangeFailure::portNotOpened;
        result_.failureText = noticeText(ExchangeNotice::portNotOpened);
        emit finished(result_);
        return true;
    }
    startRun(mode, job);
    return true;
}

void ExchangeEngine::startRun(ExchangeMode mode, const ExchangeJob& job)
{
    line_ = LineTiming(baudRateOf(job.settings.baudIndex));
    sendTimer_.setInterval(sendPollMs());
    replyTimer_.setInterval(pacing_.responseTimeoutMs);
    sendAfter_ = LineWait::in(pacing_.fast ? line_.gapUs() * 1000 : 0);
    blockIndex_ = 0;
    registerCount_ = exchangeBlockSize;
    if (mode == emReadAll || mode == emWriteAll) {
        emit progressChanged(0);
        registerCount_ = std::min(pacing_.blockRegisters, imageRegisterCount);
    } else if (mode == emReadSelected || mode == emWriteSelected) {
        const SelectedRange range = computeSelectedRange(job_.tab, job_.row);
        blockIndex_ = range.blockIndex;
        registerCount_ = range.registerCount;
        extraBlocks_ = range.extraBlocks;
        extraBlocksLeft_ = range.extraBlocksLeft;
        extraBlockNext_ = range.extraBlockNext;
    }
    retryCount_ = 0;
    exceptionCode_ = 0;
    confirming_ = false;
    settle_ = false;
    stopRequested_ = false;
    lineLost_ = false;
    blockSent_ = false;
    echoTold_ = false;
    gapWaited_ = false;
    triesHeard_.clear();
    setMode(mode);
    armSend();
}

void ExchangeEngine::byteReceived(quint8 byte)
{
    lastByteMs_ = lineClock_.elapsed();
    rx_.byteReceived(byte);
    if (heard_.size() < heardLimit)
        heard_.push_back(byte);
    // Fast exchange: a reply of the expected length is judged once the line has
    // been quiet for 3.5 characters; a byte after it restarts the wait and makes
    // the reply too long, so it counts as damage. The gap before the next request
    // counts from the last byte too, so the quiet time is part of it.
    if (pacing_.fast) {
        gapAfterLastByte_ = LineWait::in(line_.gapUs() * 1000);
        const int length =
            state_ == EngineState::waiting ? expectedLengthWithEcho(request_, heard_, expected_, pacing_.echo) : 0;
        if (length > 0 && static_cast<int>(heard_.size()) >= length)
            quietWait_.start(LineWait::in(line_.quietUs() * 1000));
    }
}

void ExchangeEngine::onReplyQuiet()
{
    if (state_ == EngineState::waiting)
        onReplyTimer();
}

void ExchangeEngine::stop()
{
    if (isIdle())
        return;
    stopRequested_ = true;
    // A request awaiting its reply ends when it is judged; a handler running
    // leaves it to the next tick.
    if (inHandler() || state_ == EngineState::waiting)
        return;
    HandlerScope scope(handlerDepth_);
    endStopped();
}

void ExchangeEngine::finish(ExchangeFailure failure, const QString& text)
{
    const ExchangeMode mode = exchangeMode_;
    sendTimer_.stop();
    replyTimer_.stop();
    quietWait_.stop();
    stopRequested_ = false;
    lineLost_ = false;
    retryCount_ = 0;
    confirming_ = false;
    settle_ = false;
    result_.failure = failure;
    result_.failureText = text;
    result_.exceptionCode = exceptionCode_;
    result_.tab = job_.tab;
    result_.row = job_.row;
    if (mode == emReadAll || mode == emWriteAll)
        emit progressChanged(progressHidden);
    port_.close();
    setState(EngineState::idle);
    setMode(emIdle);
    emit finished(result_);
}

void ExchangeEngine::endStopped()
{
    const QString text = stoppedLogLine(exchangeMode_);
    log(text);
    finish(ExchangeFailure::stopped, text);
}

void ExchangeEngine::onLineLost()
{
    if (isIdle())
        return;
    lineLost_ = true;
    if (inHandler()) {
        if (!sendTimer_.isActive())
            sendTimer_.start();  // its next tick after the handler ends the run
        return;
    }
    HandlerScope scope(handlerDepth_);
    endLineLost();
}

void ExchangeEngine::endLineLost()
{
    const QString text = lineLostText(portName(port_.openIndex()), port_.device(), port_.lineLossReason());
    if (fullTransfer())
        result_.blocksTransferred = blockIndex_;
    result_.blockInFlight = blockSent_;
    if (exchangeMode_ == emWriteAll)  // the block whose reply was lost may have been stored
        log(writtenBlocksText(result_.blocksTransferred, blocksInTransfer(), result_.blockInFlight));
    blockIndex_ = 0;
    log(text);
    tell(ExchangeNotice::lineLost, text);
    finish(ExchangeFailure::lineLost, text);
}

void ExchangeEngine::onSendTimer()
{
    if (inHandler())
        return;
    HandlerScope scope(handlerDepth_);
    sendTimer_.stop();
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
        heard_.clear();
        if (!lineSettled()) {
            sendTimer_.start(sendPollMs());
            return;
        }
        settle_ = false;
        setState(EngineState::pacing);
    }
    if (pacing_.fast && sendAfter_.remainingTimeNSecs() > 0) {
        sendTimer_.start(LineWait::wholeMsLeft(sendAfter_));  // the gap is not over yet
        return;
    }
    if (pacing_.requestGapMs > 0 && !gapWaited_) {  // the pause asked for comes on top
        gapWaited_ = true;
        sendTimer_.start(pacing_.requestGapMs);
        return;
    }
    gapWaited_ = false;
    sendTimer_.setInterval(sendPollMs());  // the pacing's own interval again, not the pause's
    if (!sendRequest())
        endLineLost();
}

std::string ExchangeEngine::writeRequest(int* failed)
{
    request_.clear();
    const ByteWriter writer = [this](uint8_t b) {
        request_.push_back(b);
        return true;
    };
    std::string text = requestText(writer);
    const QByteArray frame(reinterpret_cast<const char*>(request_.data()), static_cast<qsizetype>(request_.size()));
    if (!port_.putFrame(frame))
        *failed = static_cast<int>(request_.size());
    return text;
}

std::string ExchangeEngine::requestText(const ByteWriter& writer)
{
    const int address = job_.settings.deviceAddress;
    const int start = firstRegister() + imageRegisterOffset;
    switch (exchangeMode_) {
    case emReadAll:
    case emReadSelected: {
        const RegisterRange read = confirming_ ? confirmReads_[confirmAt_] : RegisterRange{start, registerCount_};
        expected_ = expectedRead(address, read.start, read.count);
        return sendReadRequest(writer, address, read.start, read.count);
    }
    case emWriteAll:
    case emWriteSelected: {
        std::vector<uint16_t> words(static_cast<std::size_t>(std::max(registerCount_, 0)));
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = image_->reg(firstRegister() + static_cast<int>(i));
        expected_ = expectedWrite(address, start, registerCount_);
        return sendWriteRequest(writer, address, start, words.data(), registerCount_);
    }
    case emStart:
    case emStop:
    case emResetAll: {
        // Built when it goes out, from the element selected then.
        const uint16_t word = commandWord(job_.tab, job_.row, exchangeMode_);
        expected_ = expectedWrite(address, commandRegister, 1);
        return sendWriteRequest(writer, address, commandRegister, &word, 1);
    }
    case emIdle:
        break;
    }
    return {};
}

bool ExchangeEngine::sendRequest()
{
    rx_.clear();
    heard_.clear();
    quietWait_.stop();
    setState(EngineState::sending);
    int failed = 0;
    const QString text = QString::fromStdString(writeRequest(&failed));
    lastRequestMs_ = lineClock_.elapsed();
    blockSent_ = true;
    if (lineLost_ || port_.lineBroken()) {
        log(text, LogColour::navy);
        return false;
    }
    if (failed > 0)
        port_.warnWriteFailed();
    log(text, LogColour::navy);
    if (pacing_.fast) {
        // The timeout counts from the moment the request has left, and a reply
        // that has begun may take its wire time to end.
        replyTimer_.setInterval(replyWindowMs(line_, expected_, pacing_.responseTimeoutMs));
    }
    setState(EngineState::waiting);
    if (!replyTimer_.isActive())  // enabling an enabled timer keeps its interval running
        replyTimer_.start();
    return true;
}

void ExchangeEngine::onReplyTimer()
{
    if (inHandler())
        return;
    HandlerScope scope(handlerDepth_);
    if (isIdle()) {
        replyTimer_.stop();
        return;
    }
    if (lineLost_) {
        endLineLost();
        return;
    }
    judgeReply();
}

void ExchangeEngine::judgeReply()
{
    quietWait_.stop();
    // A request after this judgement waits for the gap after the last byte heard so far.
    sendAfter_ = gapAfterLastByte_;
    bool dataLoss = false;
    exceptionCode_ = 0;
    triesHeard_.push_back(heard_);
    const HeardReply heard = replyBehindEcho(request_, heard_, pacing_.echo);
    if (heard.echoRemoved && !echoTold_ && pacing_.echo == EchoMode::automatic) {
        echoTold_ = true;
        log(QStringLiteral("Эхо адаптера: запрос вернулся перед ответом и отброшен"));
    }
    bool heardLogged = false;
    if (!heard.reply.empty() || heard.damaged) {
        replyTimer_.stop();
        dataLoss = true;
        const std::vector<uint8_t>& frame = heard.reply;
        // Registers land in the image only once the engine has accepted them.
        const Reply reply = heard.damaged || frame.size() > rxBufferSize ? Reply() : decodeReply(frame, expected_);
        const bool valid = reply.accepted();
        log(QString::fromStdString(frameLogText("<< ", heard_.data(), heard_.size())),
            valid ? LogColour::maroon : LogColour::none);
        heardLogged = true;
        if (reply.kind == ReplyKind::exception) {
            exceptionCode_ = reply.exceptionCode;
            log(sentenceOf(exceptionText(exceptionCode_, job_.settings.deviceAddress)));
        }
        const bool confirmation = confirming_;  // the line settled before it was sent
        const ReadReply read = valid && reading() ? takeReadReply(reply.registers, frame) : ReadReply::accepted;
        if (valid)
            triesHeard_.clear();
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
        if (valid && read == ReadReply::accepted) {
            if (!reading())
                previousReply_ = frame;
            // Replies to the earlier tries of this request may still come.
            if (retryCount_ > 0 && !confirmation)
                startSettle();
            retryCount_ = 0;
            actOnValidReply();
            if (stopRequested_ && !isIdle())
                endStopped();
            return;
        }
        if (reply.kind == ReplyKind::foreign)
            log(QStringLiteral("Ответ не на этот запрос: ") + QString::fromStdString(reply.mismatch));
    }
    if (!heardLogged && !heard_.empty())  // only the echo came back
        log(QString::fromStdString(frameLogText("<< ", heard_.data(), heard_.size())));

    // Every try gets its whole window, after the line has settled; a block
    // awaiting confirmation is asked for again from the start.
    replyTimer_.stop();
    confirming_ = false;
    if (stopRequested_) {
        endStopped();
        return;
    }
    startSettle();
    ++retryCount_;
    if (retryCount_ <= pacing_.repetitions) {
        log(QStringLiteral("Ошибка. Повтор (попытка %1)").arg(retryCount_));
        armSend();
        return;
    }
    fail(dataLoss);
}

ExchangeEngine::ReadReply ExchangeEngine::takeReadReply(const std::vector<uint16_t>& words,
                                                        const std::vector<uint8_t>& frame)
{
    if (confirming_)
        return takeConfirmingReply(words, frame);
    const int first = firstRegister();
    const int count = std::clamp(registerCount_, 0, imageRegisterCount - first);
    const bool seenBefore = frame == previousReply_ || frame == previousBlockReply_;
    previousReply_ = frame;
    previousBlockReply_ = frame;
    pendingWords_.assign(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count && i < static_cast<int>(words.size()); ++i)
        pendingWords_[static_cast<std::size_t>(i)] = words[static_cast<std::size_t>(i)];
    if ((retryCount_ > 0 || seenBefore) && !port_.repliesAreMatched()) {
        confirming_ = true;
        confirmReads_ = confirmationReads(first + imageRegisterOffset, count);
        confirmAt_ = 0;
        log(seenBefore ? QStringLiteral("Ответ совпадает с предыдущим: блок читается ещё раз "
                                        "запросом другой длины")
                       : QStringLiteral("Ответ после повтора: блок читается ещё раз "
                                        "запросом другой длины"));
        return ReadReply::confirming;
    }
    for (int i = 0; i < count; ++i)
        image_->setReg(first + i, pendingWords_[static_cast<std::size_t>(i)]);
    return ReadReply::accepted;
}

ExchangeEngine::ReadReply ExchangeEngine::takeConfirmingReply(const std::vector<uint16_t>& words,
                                                              const std::vector<uint8_t>& frame)
{
    const int first = firstRegister();
    const int count = std::clamp(registerCount_, 0, imageRegisterCount - first);
    previousReply_ = frame;
    const RegisterRange read = confirmReads_[confirmAt_];
    for (int i = 0; i < read.count; ++i) {
        const int r = read.start - imageRegisterOffset + i;
        if (r < first || r >= first + count)
            continue;
        if (static_cast<std::size_t>(i) >= words.size() ||
            words[static_cast<std::size_t>(i)] != pendingWords_[static_cast<std::size_t>(r - first)]) {
            log(QStringLiteral("Блок не подтвердился: прежний ответ был не на этот запрос"));
            return ReadReply::refuted;
        }
    }
    if (++confirmAt_ < confirmReads_.size())
        return ReadReply::confirming;
    confirming_ = false;
    for (int i = 0; i < count; ++i)
        image_->setReg(first + i, pendingWords_[static_cast<std::size_t>(i)]);
    return ReadReply::accepted;
}

void ExchangeEngine::actOnValidReply()
{
    switch (exchangeMode_) {
    case emStart:
    case emStop:
    case emResetAll:
        log(exchangeMode_ == emStart  ? QStringLiteral("Старт прошел успешно")
            : exchangeMode_ == emStop ? QStringLiteral("Стоп прошел успешно")
                                      : QStringLiteral("Общий сброс прошел успешно"),
            LogColour::maroon);
        finish(ExchangeFailure::none, QString());
        break;
    case emReadAll:
    case emWriteAll:
        nextFullBlock();
        break;
    case emReadSelected:
    case emWriteSelected:
        if (extraBlocksLeft_ > 0) {
            --extraBlocksLeft_;
            blockIndex_ = extraBlocks_[static_cast<std::size_t>(std::clamp(extraBlockNext_++, 0, 3))];
            registerCount_ = exchangeBlockSize;
            armSend();
        } else {
            finish(ExchangeFailure::none, QString());
        }
        break;
    case emIdle:
        break;
    }
}

void ExchangeEngine::nextFullBlock()
{
    ++blockIndex_;
    blockSent_ = false;
    const int done = std::min(firstRegister(), imageRegisterCount);
    // The standard blocks keep their steps (2, 5, 7 ... 102); larger ones count registers.
    emit progressChanged(pacing_.blockRegisters == exchangeBlockSize ? progressOf(blockIndex_)
                                                                      : done * 100 / imageRegisterCount);
    if (done < imageRegisterCount) {
        registerCount_ = std::min(pacing_.blockRegisters, imageRegisterCount - done);
        armSend();
    } else {
        finishAll();
    }
}

void ExchangeEngine::finishAll()
{
    result_.blocksTransferred = blockIndex_;
    tell(exchangeMode_ == emWriteAll ? ExchangeNotice::writeAllDone : ExchangeNotice::readAllDone);
    finish(ExchangeFailure::none, QString());
}

void ExchangeEngine::fail(bool dataLoss)
{
    const ExchangeNotice notice = dataLoss ? ExchangeNotice::dataLoss : ExchangeNotice::noReply;
    // A refusal is named in the log and the failure's text; the box keeps the notice's text.
    const std::string refusal = exceptionText(exceptionCode_, job_.settings.deviceAddress);
    const QString text = exceptionCode_ != 0 ? QStringLiteral("Ошибка: %1.").arg(QString::fromStdString(refusal))
                                             : noticeText(notice);
    if (fullTransfer())
        result_.blocksTransferred = blockIndex_;
    if (exchangeMode_ == emWriteAll)  // how far it got: the terminal holds these blocks of the new program
        log(writtenBlocksText(result_.blocksTransferred, blocksInTransfer()));
    blockIndex_ = 0;
    const LineDiagnosis diagnosis = diagnoseLine({request_, expected_, triesHeard_, line_.baud(), pacing_.echo});
    result_.diagnosis = QString::fromStdString(diagnosis.text);
    result_.cause = diagnosis.cause;
    triesHeard_.clear();
    log(result_.diagnosis);
    log(text);
    tell(notice);
    finish(dataLoss ? ExchangeFailure::dataLoss : ExchangeFailure::noReply, text);
}
