/*
 * Runs one exchange with a terminal over a serial port: a start turns the job into a plan of
 * register reads and writes, and two timers step through it. The send timer paces requests and
 * waits out late replies, the reply timer or a quiet line hands the bytes heard to judgeReply, and
 * a valid reply moves at_ forward while a failed try drains the line and repeats. Suspicious reads
 * are confirmed by check reads inserted into the plan. Runs that reach startRun end in finish,
 * which closes the port, returns to idle and then tells the listeners. HandlerScope keeps these
 * steps from re-entering one another.
 */
#include "link/exchange_engine.h"

#include "model/command_catalogue.h"
#include "model/config_image.h"
#include "link/line_note.h"

#include <QDateTime>
#include <functional>

#include <algorithm>
#include <vector>

namespace {

// Whether a reply to `a` would be whole for `b` too: a read reply of the same length, the
// same echo of a write.
bool sameReplyShape(int function, int start, int count, const ExpectedReply& b)
{
    if (function != b.function)
        return false;
    // A read reply carries its length but no start register, so two reads of 10 registers at
    // different places cannot be told apart by their replies. A write echo repeats start and
    // count, so both are compared.
    return function == functionReadHolding ? count == b.count : start == b.start && count == b.count;
}

ExpectedReply expectedOf(const Transaction& t, int address)
{
    return t.function == functionReadHolding ? expectedRead(address, t.start, t.count)
                                             : expectedWrite(address, t.start, t.count);
}

bool contains(const std::vector<int>& v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

// Marks a handler as running: timer ticks and device actions arriving while it
// runs (the host shows a notice or a question) are ignored, and runs asked for
// meanwhile wait until the outermost handler returns.
class HandlerScope {
public:
    // The depth is a counter, not a flag, because scopes nest: startNow opens one of its own when
    // leaveHandler or an outer handler calls it.
    explicit HandlerScope(ExchangeEngine& engine) : engine_(engine) { ++engine_.handlerDepth_; }
    // Leaving the outermost scope may start the queued run right here, so a handler must have
    // finished its work on the engine's state when its scope ends. Destructors are noexcept, so an
    // exception thrown out of that start would end the program.
    ~HandlerScope() { engine_.leaveHandler(); }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    ExchangeEngine& engine_;
};

// Packs the selected element and the operation into one register: the row in the high byte, tab *
// 10 + mode in the low one. Tab 2 and a mode of value 4 give 24 (0x18), with row 3 the word is
// 0x0318. Both parts are cut to eight bits, so row 256 would read as row 0. For emResetAll the
// fixed code replaces tab and mode, but the row still goes out.
uint16_t commandWord(int tab, int row, ExchangeMode mode)
{
    const int low = mode == emResetAll ? resetAllCode : (tab * 10 + static_cast<int>(mode)) & 0xFF;
    return static_cast<uint16_t>(((row & 0xFF) << 8) | low);
}

// The division truncates, so the steps are uneven. Once the whole plan is done the caller passes
// the block count itself and the value goes past 100; a listener has to accept that.
int progressOf(int blockIndex)
{
    return blockIndex * 100 / (exchangeBlockCount - 1);  // the last block but one shows 100
}


// Chooses reads that cover start..start+count again with lengths that differ from the first read
// and from those in avoid, so that a late reply to an earlier request fails the length check. One
// longer read is preferred: for 10 registers with 11 in avoid it takes 12. If no longer length
// will do, the block is split into two unequal parts, 10 becoming 6 and 4. An empty block needs no
// reads.
std::vector<RegisterRange> confirmationReads(int start, int count, const std::vector<int>& avoid)
{
    if (count <= 0)
        return {};
    const auto free = [&](int n) { return n != count && !contains(avoid, n); };
    for (int n = count + 1; n <= maxBlockRegisters; ++n) {
        if (!free(n))
            continue;
        // A longer read near the end of the register area is moved back so that it ends at the
        // last register; it still covers the block, because its own end is then at or after the
        // block's end.
        const int from = std::max(imageRegisterOffset, std::min(start, holdingRegisterCount - n));
        if (from + n <= holdingRegisterCount)
            return {{from, n}};
    }
    for (int first = count / 2 + 1; first < count; ++first) {
        const int second = count - first;
        if (first != second && free(first) && free(second))
            return {{start, first}, {start + first, second}};
    }
    const int first = count / 2 + 1;  // every length taken: two other lengths at least
    return {{start, first}, {start + first, count - first}};
}

std::vector<RegisterRange> confirmationReads(int start, int count)
{
    return confirmationReads(start, count, {});
}

// Splits total registers into read lengths of which no two neighbours are equal, so a repeated
// reply shows itself by its length. The usual result alternates n with n + 1: 50 registers at n =
// 10 give 10, 11, 10, 11, 8 where the limit allows 11. When the rest equals the length before it,
// shorter pieces are used: 20 gives 10, 9, 1. The total must not be negative, since it sizes the
// table.
std::vector<int> fastReadLengths(int total, int blockRegisters)
{
    const int n = std::clamp(blockRegisters, 1, maxBlockRegisters);
    // At the upper limit the partner length has to be one shorter, as one longer could not be
    // requested.
    const int other = n < maxBlockRegisters ? n + 1 : n - 1;
    const int longest = std::max(n, other);
    // Depth first, the alternation tried first; (registers left, last length) pairs
    // known to lead nowhere are not tried again.
    std::vector<std::vector<bool>> dead(static_cast<std::size_t>(total + 1),
                                        std::vector<bool>(static_cast<std::size_t>(longest + 1), false));
    std::vector<int> lengths;
    // Appends lengths until nothing is left and takes back a choice that leads nowhere. For total
    // 2 and n = 1 it first takes 1, finds that the remaining 1 would repeat it, marks (1, 1) as
    // dead, drops the 1 and takes 2 in one piece. The table keeps the search from exploring the
    // same remainder again and again.
    std::function<bool(int, int)> fill = [&](int left, int previous) {
        if (left == 0)
            return true;
        if (dead[static_cast<std::size_t>(left)][static_cast<std::size_t>(previous)])
            return false;
        // Order of preference: the alternating length, then the whole rest in one read, then
        // whatever fits from the longest down. The loop below discards those that repeat the
        // previous length or exceed the rest.
        std::vector<int> tries = {previous == n ? other : n, left};
        for (int c = longest; c >= 1; --c)
            tries.push_back(c);
        for (const int c : tries) {
            if (c == previous || c > left || c > longest)
                continue;
            lengths.push_back(c);
            if (fill(left - c, c))
                return true;
            lengths.pop_back();
        }
        dead[static_cast<std::size_t>(left)][static_cast<std::size_t>(previous)] = true;
        return false;
    };
    // Zero stands for "no previous length"; no candidate is ever 0, so the first read is
    // unrestricted.
    fill(total, 0);
    return lengths;
}

// Turns a mode into the ordered list of requests. A full transfer walks the image from register 0,
// a selected one sends the element's own block and then its extra blocks, and a command is a
// single one-register write. The last number of an entry is its block index, from which progress
// is counted; emIdle gives an empty plan.
std::vector<Transaction> plannedTransactions(ExchangeMode mode, const ExchangeJob& job)
{
    using Kind = Transaction::Kind;
    // The block size is the step of the loop below, so it must be above zero or that loop would
    // not end. startNow clamps the same settings for pacing_, so plan and timing agree.
    const ExchangePacing pacing = clampedPacing(job.settings.pacing);
    std::vector<Transaction> plan;
    switch (mode) {
    case emReadAll:
    case emWriteAll: {
        const int function = mode == emReadAll ? functionReadHolding : functionWriteMultiple;
        std::vector<int> lengths;
        if (mode == emReadAll && pacing.fast)
            lengths = fastReadLengths(imageRegisterCount, pacing.blockRegisters);
        else
            for (int r = 0; r < imageRegisterCount; r += pacing.blockRegisters)
                lengths.push_back(std::min(pacing.blockRegisters, imageRegisterCount - r));
        int r = 0;
        // r is the sum of the lengths so far, so the blocks join without a gap: lengths 10 and 11
        // start at image registers 0 and 10, and the next block at 21.
        for (const int n : lengths) {
            plan.push_back({Kind::block, function, terminalAddress(r), n, static_cast<int>(plan.size())});
            r += n;
        }
        break;
    }
    case emReadSelected:
    case emWriteSelected: {
        const int function = mode == emReadSelected ? functionReadHolding : functionWriteMultiple;
        const SelectedRange range = computeSelectedRange(job.tab, std::max(job.row, 0));
        plan.push_back({Kind::block, function, terminalAddress(range.blockIndex * exchangeBlockSize),
                        range.registerCount, 0});
        for (int i = 0; i < range.extraBlocksLeft; ++i) {
            const int block = range.extraBlocks[static_cast<std::size_t>(range.extraBlockNext + i)];
            plan.push_back({Kind::block, function, terminalAddress(block * exchangeBlockSize), exchangeBlockSize,
                            i + 1});
        }
        break;
    }
    case emStart:
    case emStop:
    case emResetAll:
        plan.push_back({Kind::command, functionWriteMultiple, commandRegister, 1, 0});
        break;
    case emIdle:
        break;
    }
    return plan;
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

// Sets up the connections once for all runs; startRun later replaces the timer intervals with
// those of the job.
ExchangeEngine::ExchangeEngine(QObject* parent) : QObject(parent)
{
    sendTimer_.setInterval(sendTickMs);
    replyTimer_.setInterval(defaultResponseTimeoutMs);
    // Qt's default coarse timers may be off by about 5 percent; the pauses between requests and
    // the reply window need millisecond accuracy.
    sendTimer_.setTimerType(Qt::PreciseTimer);
    replyTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sendTimer_, &QTimer::timeout, this, &ExchangeEngine::onSendTimer);
    connect(&replyTimer_, &QTimer::timeout, this, &ExchangeEngine::onReplyTimer);
    connect(&quietWait_, &LineWait::timeout, this, &ExchangeEngine::onReplyQuiet);
    connect(&port_, &TComPort::bytesReceived, this, &ExchangeEngine::bytesReceived);
    connect(&port_, &TComPort::lineLost, this, &ExchangeEngine::onLineLost);
    connect(&port_, &TComPort::writeFailed, this, [this] { tell(ExchangeNotice::writeFailed); });
    connect(&port_, &TComPort::frameDropped, this, [this](const QString& reason) { log(reason); });
    // lastByteMs_, lastRequestMs_, drainUntilMs_ and the times in recent_ are readings of this
    // clock, so it has to run before the first byte or request.
    lineClock_.start();
}

ExchangeEngine::~ExchangeEngine()
{
    abandon();
}

// Ends a run silently: fields are assigned directly instead of through setMode and setState, and
// the completion is dropped uncalled, so no listener hears of it from here. The destructor relies
// on that. The note is written before the port closes, because it asks the port for its device.
void ExchangeEngine::abandon()
{
    queued_.reset();
    done_ = nullptr;
    sendTimer_.stop();
    replyTimer_.stop();
    quietWait_.stop();
    if (port_.isOpen())
        writeNote();
    port_.close();
    stopRequested_ = false;
    lineLost_ = false;
    exchangeMode_ = emIdle;
    state_ = EngineState::idle;
}

// The field changes before the signal, so a slot that asks the engine sees the new mode. Setting
// the same mode again emits nothing; setState works alike.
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

// Schedules the next onSendTimer. A drain in progress keeps its state and is polled at the
// ordinary interval; otherwise fast exchange aims the timer at the end of the gap after the last
// byte.
void ExchangeEngine::armSend()
{
    if (state_ != EngineState::draining)
        setState(EngineState::pacing);
    if (sendTimer_.isActive())  // enabling an enabled timer keeps its interval running
        return;
    if (pacing_.fast && state_ != EngineState::draining)
        sendTimer_.start(LineWait::wholeMsLeft(sendAfter_));  // onSendTimer waits out the rest
    else
        sendTimer_.start(sendPollMs());
}

int ExchangeEngine::sendPollMs() const
{
    return pacing_.fast ? timerMs(line_.gapUs()) : sendTickMs;
}

// Check reads and commands are left out, so the total shown to the user does not grow when a block
// is read again.
int ExchangeEngine::blocksInTransfer() const
{
    return static_cast<int>(std::count_if(plan_.begin(), plan_.end(),
                                          [](const Transaction& t) { return t.kind == Transaction::Kind::block; }));
}

// The index of the current block equals the number of blocks before it. A check read carries the
// index of the block it repeats, so progress stands still, or steps back to that block, while it
// runs.
int ExchangeEngine::blocksDone() const
{
    return at_ < plan_.size() ? plan_[at_].block : result_.blocksInTransfer;
}

void ExchangeEngine::tell(ExchangeNotice notice)
{
    result_.notices.push_back(notice);
}



void ExchangeEngine::log(const QString& line, LogColour colour)
{
    emit logLine(line, colour);
}

void ExchangeEngine::observe(const std::vector<uint8_t>& bytes, FrameVerdict verdict)
{
    // Where the engine's judgement says more than the frame alone, the capture takes it;
    // an exception keeps the capture's note, an echo the capture's own reading.
    if (verdict != FrameVerdict::request && verdict != FrameVerdict::exception && verdict != FrameVerdict::echo)
        port_.judgeFrame(bytes, verdict);
    emit frameObserved(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                       verdict);
}

// Begins or prolongs the time in which incoming bytes are thrown away as answers to earlier
// requests. A running drain can only be extended: with a deadline of 5000, a call with 4000 leaves
// 5000. Bytes held from that drain are reported as late before they are cleared.
void ExchangeEngine::startDrain(qint64 untilMs)
{
    if (state_ == EngineState::draining && rx_.rxCount > 0)
        observe(rx_.heldBytes(), FrameVerdict::late);
    rx_.clear();  // whatever arrives now answers an earlier request
    heard_.clear();
    drainUntilMs_ = state_ == EngineState::draining ? std::max(drainUntilMs_, untilMs) : untilMs;
    setState(EngineState::draining);
}

// After the deadline the line must also have been quiet for lineQuietMs. The second condition
// bounds the wait: on a line with constant noise the drain ends settleLimitMs after the deadline
// anyway.
bool ExchangeEngine::lineSettled() const
{
    const qint64 now = lineClock_.elapsed();
    if (now < drainUntilMs_)
        return false;
    return now - lastByteMs_ >= lineQuietMs || now - drainUntilMs_ >= settleLimitMs;
}

std::vector<uint8_t> ExchangeEngine::drainedReply() const
{
    // The adapter's echo came within the try's window, or comes now in front of the reply.
    const EchoMode echo = pacing_.echo == EchoMode::never ? EchoMode::never : EchoMode::automatic;
    return replyBehindEcho(request_, heard_, echo).reply;
}

// Tells whether the bytes gathered while draining are the echo of the write just tried, so that it
// need not be sent again. The first checks make sure request_ and expected_ belong to a request of
// this transaction that has gone out. Reads are excluded, since their replies do not name the
// registers they came from.
bool ExchangeEngine::drainHeldOwnEcho() const
{
    if (tries_ == 0 || !sentCurrent_ || reading() || heard_.empty())
        return false;
    const std::vector<uint8_t> frame = drainedReply();
    return frame.size() <= rxBufferSize && decodeReply(frame, expected_).kind == ReplyKind::writeEcho;
}

bool ExchangeEngine::openPort(const ComportSettings& settings)
{
    port_.setPortPaths(settings.portPaths);
    port_.setPortChoice(settings.portChoice);
    port_.setDirection(settings.direction);
    if (port_.open(settings.portIndex, baudRateOf(settings.baudIndex))) {
        for (const QString& note : port_.openNotes())
            log(note);
        return true;
    }
    log(QStringLiteral("Can not open %1").arg(port_.lastError()));
    result_.portError = port_.lastError();
    return false;
}

// May be called during a run. The plan stays as it was built, but a command word is made from job_
// when it is sent, and finish reports this tab and row.
void ExchangeEngine::selectElement(int tab, int row)
{
    job_.tab = tab;
    job_.row = std::max(row, 0);
}

// Returns false when a run is active or already queued, or the mode is emIdle. True means
// accepted, not successful: the outcome comes through finished and done. A pointer to image is
// kept, so the image must live until the run ends, including the time it waits in the queue.
bool ExchangeEngine::start(ExchangeMode mode, const ExchangeJob& job, ConfigImage& image, ExchangeCompletion done)
{
    if (!isIdle() || mode == emIdle || queued_)
        return false;
    if (inHandler()) {
        queued_ = QueuedStart{mode, job, &image, std::move(done)};
        return true;
    }
    return startNow(mode, job, image, std::move(done));
}

// The queued start is moved out and cleared first, because startNow opens and leaves a scope of
// its own and would otherwise find the same request again. A stop asked for while it waited is
// applied after the start, so the caller still gets a completion.
void ExchangeEngine::leaveHandler()
{
    if (--handlerDepth_ > 0 || !queued_)
        return;
    QueuedStart next = std::move(*queued_);
    queued_.reset();
    startNow(next.mode, next.job, *next.image, std::move(next.done));
    if (next.stopped)
        stop();
}

// done_ is emptied before anyone is called, so a completion runs at most once. The callers are
// inside a HandlerScope, so a start made from the signal or the completion is queued and result_
// stays unchanged while both are reading it.
void ExchangeEngine::tellFinished()
{
    const ExchangeCompletion done = std::move(done_);
    done_ = nullptr;
    emit finished(result_);
    if (done)
        done(result_);
}

// Prepares the result, the plan and the port. A bad address or a port that does not open is a
// finished run with a failure, so it is told like any other and the return is true. The address is
// checked first, so the port is not touched for a request that could not be sent.
bool ExchangeEngine::startNow(ExchangeMode mode, const ExchangeJob& job, ConfigImage& image, ExchangeCompletion done)
{
    HandlerScope scope(*this);
    done_ = std::move(done);
    result_ = ExchangeResult();
    result_.mode = mode;
    job_ = job;
    job_.row = std::max(job.row, 0);
    image_ = &image;
    pacing_ = clampedPacing(job.settings.pacing);
    plan_ = plannedTransactions(mode, job_);
    result_.blocksInTransfer = blocksInTransfer();
    const int address = job.settings.deviceAddress;
    if (!isTerminalAddress(address)) {
        result_.failure = ExchangeFailure::badAddress;
        result_.failureText = terminalAddressError(address);
        log(result_.failureText);
        tellFinished();
        return true;
    }
    if (!openPort(job.settings)) {
        result_.failure = ExchangeFailure::portNotOpened;
        result_.failureText = fixedFailureText(ExchangeFailure::portNotOpened);
        tellFinished();
        return true;
    }
    startRun(mode);
    return true;
}

// Resets what a previous run left, above all the memory of earlier replies: a new run may well
// read the same data, and an old frame would make it look repeated. Then it announces the mode and
// arms the first request, behind a drain if the line note asks for one.
void ExchangeEngine::startRun(ExchangeMode mode)
{
    line_ = LineTiming(baudRateOf(job_.settings.baudIndex));
    sendTimer_.setInterval(sendPollMs());
    replyTimer_.setInterval(pacing_.responseTimeoutMs);
    sendAfter_ = LineWait::in(pacing_.fast ? line_.gapUs() * 1000 : 0);
    at_ = 0;
    tries_ = 0;
    resumeAt_ = -1;
    faultSeen_ = false;
    strayHeard_ = false;
    lastAccepted_ = -1;
    mayHaveRun_ = false;
    sentCurrent_ = false;
    stopRequested_ = false;
    lineLost_ = false;
    recent_.clear();
    recentFrames_.clear();
    previousReply_.clear();
    rx_.clear();
    heard_.clear();
    request_.clear();
    echoTold_ = false;
    gapWaited_ = false;
    triesHeard_.clear();
    setMode(mode);
    if (fullTransfer())
        emit progressChanged(0);
    const qint64 waitUntil = notedWaitUntilMs();
    if (waitUntil > lineClock_.elapsed())
        startDrain(waitUntil);
    armSend();
}

// Finds how long replies to requests of an earlier port session may still arrive, on ports where
// they survive closing. The note holds wall-clock times, as lineClock_ means nothing to another
// session. With a horizon of 10000 ms, a request sent 4000 ms ago makes the wait end 6000 ms from
// now. Entries from the future, after the clock was set back, are ignored.
qint64 ExchangeEngine::notedWaitUntilMs() const
{
    if (!port_.repliesOutliveClose())
        return 0;
    const qint64 now = lineClock_.elapsed();
    const qint64 epoch = QDateTime::currentMSecsSinceEpoch();
    qint64 until = 0;
    for (const NotedRequest& r : readLineNote(port_.device())) {
        const qint64 age = epoch - r.sentAtMs;
        if (age < 0 || age >= horizonMs())
            continue;
        const int address = job_.settings.deviceAddress;
        if (lowByte(r.address) != lowByte(address))
            continue;  // another terminal's reply carries its number
        // Waiting is needed only if the old reply could pass for an answer to one of the planned
        // requests; other shapes would be rejected by their form.
        const bool shared = std::any_of(plan_.begin(), plan_.end(), [&](const Transaction& t) {
            return sameReplyShape(r.function, r.start, r.count, expectedOf(t, address));
        });
        if (shared)
            until = std::max(until, now + horizonMs() - age);
    }
    return until;
}

// Counterpart of notedWaitUntilMs: converts the times of recent requests from lineClock_ to
// wall-clock time and leaves out those too old to be answered.
void ExchangeEngine::writeNote()
{
    if (!port_.repliesOutliveClose())
        return;
    const qint64 now = lineClock_.elapsed();
    const qint64 epoch = QDateTime::currentMSecsSinceEpoch();
    std::vector<NotedRequest> noted;
    for (const SentRequest& r : recent_)
        if (now - r.atMs < horizonMs())
            noted.push_back({epoch - (now - r.atMs), r.request.address, r.request.function, r.request.start,
                             r.request.count});
    writeLineNote(port_.device(), noted);
}

// Uses expected_, so requestFrame must have run before. Dropping entries past the horizon keeps
// the list short in a long run.
void ExchangeEngine::rememberRequest()
{
    const qint64 now = lineClock_.elapsed();
    const auto old = [&](const SentRequest& r) { return now - r.atMs >= horizonMs(); };
    recent_.erase(std::remove_if(recent_.begin(), recent_.end(), old), recent_.end());
    recent_.push_back({now, expected_});
}

// Stores bytes twice: rx_ is the receive buffer, heard_ the raw record from which echo and reply
// are separated and the line is diagnosed. What the bytes mean is decided later, by the state in
// which the timers find them.
void ExchangeEngine::bytesReceived(const QByteArray& bytes)
{
    lastByteMs_ = lineClock_.elapsed();
    rx_.append(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    // heard_ is capped so that a chattering line cannot fill memory: with room for 10 bytes and 25
    // arriving, the first 10 are kept. The inner min keeps the unsigned subtraction from wrapping.
    const std::size_t room = heardLimit - std::min(heard_.size(), heardLimit);
    heard_.insert(heard_.end(), bytes.begin(), bytes.begin() + static_cast<qsizetype>(std::min<std::size_t>(room, static_cast<std::size_t>(bytes.size()))));
    if (state_ == EngineState::pacing)
        strayHeard_ = true;  // no request awaits it: a late or repeated reply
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

// The state is checked because the request may have been settled before the quiet wait ran out.
// Judging early goes through onReplyTimer and so has the same guards as a timeout.
void ExchangeEngine::onReplyQuiet()
{
    if (state_ == EngineState::waiting)
        onReplyTimer();
}

// Ends the run at once only while it is pacing or draining. With a request on the line it sets a
// flag, and judgeReply's result leads to nextTransaction or tryFailed, which act on it; so the
// fate of a write just sent is learnt first. If that reply completes the plan, the run counts as
// finished, not stopped.
void ExchangeEngine::stop()
{
    if (isIdle()) {
        if (queued_)
            queued_->stopped = true;  // it ends as soon as it has started
        return;
    }
    stopRequested_ = true;
    // A request awaiting its reply ends when it is judged; a handler running
    // leaves it to the next tick.
    if (inHandler() || state_ == EngineState::waiting)
        return;
    HandlerScope scope(*this);
    endStopped();
}

// The common end of a run. The result is filled and the port closed before the state becomes idle,
// and listeners are told last, so they find an engine ready for the next start. The note goes out
// before the port closes.
void ExchangeEngine::finish(ExchangeFailure failure, const QString& text)
{
    const ExchangeMode mode = exchangeMode_;
    sendTimer_.stop();
    replyTimer_.stop();
    quietWait_.stop();
    stopRequested_ = false;
    lineLost_ = false;
    tries_ = 0;
    result_.failure = failure;
    result_.failureText = text;
    result_.tab = job_.tab;
    result_.row = job_.row;
    if (mode == emReadAll || mode == emWriteAll)
        emit progressChanged(progressHidden);
    writeNote();
    port_.close();
    setState(EngineState::idle);
    setMode(emIdle);
    tellFinished();
}

void ExchangeEngine::endStopped()
{
    const QString text = stoppedLogLine(exchangeMode_);
    log(text);
    finish(ExchangeFailure::stopped, text);
}

// The loss can be reported from inside writeFrame, with sendRequest still on the stack. Then only
// the flag is set and the send timer is made to run, because in the waiting state it is stopped.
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
    HandlerScope scope(*this);
    endLineLost();
}

// The label, the reason and the block counts are taken before finish, which closes the port and
// sets the mode to idle.
void ExchangeEngine::endLineLost()
{
    const QString text = lineLostText(port_.label(), port_.lineLossReason());
    noteBlocksMoved(sentCurrent_);  // the block whose reply was lost may have been stored
    log(text);
    finish(ExchangeFailure::lineLost, text);
}

// One step of the sending side. Order matters: a lost line and a stop come before anything else, a
// stray reply turns pacing into draining, and a request goes out only after the drain, the fast
// gap and the extra pause are over. Steps that must wait restart the timer and return, and the
// next tick checks everything again.
void ExchangeEngine::onSendTimer()
{
    if (inHandler())
        return;
    HandlerScope scope(*this);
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
    if (strayHeard_ && state_ == EngineState::pacing) {
        // A reply came that no request awaited: the read taken last may have been
        // another's, and more may follow.
        strayHeard_ = false;
        faultSeen_ = true;
        result_.faults.push_back({TryFault::stray, QString(), 0, static_cast<int>(at_)});
        const std::vector<uint8_t> stray = rx_.heldBytes();
        observe(stray, FrameVerdict::stray);
        log(QString::fromStdString(frameLogText("<< ", stray.data(), stray.size())));
        log(QStringLiteral("Ответ без запроса: линия ждёт, пока придут ответы на прежние запросы"));
        // Must come before startDrain's wait ends, because the end of a drain clears
        // lastAccepted_. The check reads are put in front of the current transaction and go out
        // after the drain.
        checkLastAcceptedBlock();
        startDrain(lastRequestMs_ + horizonMs());
    }
    if (state_ == EngineState::draining) {
        // A write confirmed late is taken as done instead of being repeated, which spares a
        // command a second execution. Acceptance still waits for the line to settle, so that
        // trailing bytes are part of the judgement.
        if (drainHeldOwnEcho() && lineSettled()) {
            const std::vector<uint8_t> frame = drainedReply();
            observe(frame, FrameVerdict::echo);
            log(QString::fromStdString(frameLogText("<< ", heard_.data(), heard_.size())), LogColour::maroon);
            log(QStringLiteral("Ответ пришёл поздно: запрос выполнен"));
            setState(EngineState::pacing);
            takeValidReply(decodeReply(frame, expected_), frame, true);
            return;
        }
        if (!lineSettled()) {
            sendTimer_.start(sendPollMs());
            return;
        }
        // Nothing sent before can still be answered.
        if (rx_.rxCount > 0)
            observe(rx_.heldBytes(), FrameVerdict::late);
        rx_.clear();
        heard_.clear();
        strayHeard_ = false;
        // Later faults cannot cast doubt on a block accepted before this quiet period, so it is no
        // longer a candidate for a check read.
        lastAccepted_ = -1;
        setState(EngineState::pacing);
    }
    // The timer counts whole milliseconds, the gap nanoseconds; a tick that comes slightly early
    // goes round once more.
    if (pacing_.fast && sendAfter_.remainingTimeNSecs() > 0) {
        sendTimer_.start(LineWait::wholeMsLeft(sendAfter_));  // the gap is not over yet
        return;
    }
    // gapWaited_ makes the pause happen once per request: the first pass starts it, the second
    // finds the flag set and sends.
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

// Builds the frame for the current transaction and sets expected_, against which the reply is
// judged, so the two must stay together. Registers to write are taken from the image at this
// moment, on a repeated try as well.
std::vector<uint8_t> ExchangeEngine::requestFrame()
{
    const int address = job_.settings.deviceAddress;
    const Transaction& t = current();
    expected_ = expectedOf(t, address);
    if (t.function == functionReadHolding)
        return readRequestFrame(address, t.start, t.count);
    if (t.kind == Transaction::Kind::command) {
        // Built when it goes out, from the element selected then.
        const uint16_t word = commandWord(job_.tab, job_.row, exchangeMode_);
        return writeRequestFrame(address, t.start, &word, 1);
    }
    std::vector<uint16_t> words(static_cast<std::size_t>(t.count));
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = image_->reg(t.start - imageRegisterOffset + static_cast<int>(i));
    return writeRequestFrame(address, t.start, words.data(), t.count);
}

// Sends the current request and opens its reply window; false means the line is gone and the
// caller must end the run. Both buffers are emptied first, so that what is judged later was heard
// after this point. A write that merely failed is reported and still waits for its timeout, so it
// counts as an ordinary failed try.
bool ExchangeEngine::sendRequest()
{
    rx_.clear();
    heard_.clear();
    quietWait_.stop();
    setState(EngineState::sending);
    request_ = requestFrame();
    const bool written = port_.writeFrame(request_);
    const QString text = QString::fromStdString(frameLogText(">> ", request_.data(), request_.size()));
    observe(request_, FrameVerdict::request);
    lastRequestMs_ = lineClock_.elapsed();
    rememberRequest();
    // Set before the line check, so that a line lost during the write reports the block as
    // possibly stored.
    sentCurrent_ = true;
    if (lineLost_ || port_.lineBroken()) {
        log(text, LogColour::navy);
        return false;
    }
    if (!written)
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
    HandlerScope scope(*this);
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

// Sorts what was heard into four outcomes: nothing, an accepted reply, a refusal or foreign frame,
// and damage. An accepted reply goes to takeValidReply; the others are recorded as faults and go
// to tryFailed. The bytes are kept in triesHeard_ first, as fail needs the tries to diagnose the
// line.
void ExchangeEngine::judgeReply()
{
    quietWait_.stop();
    replyTimer_.stop();
    // A request after this judgement waits for the gap after the last byte heard so far.
    sendAfter_ = gapAfterLastByte_;
    triesHeard_.push_back(heard_);
    const HeardReply heard = replyBehindEcho(request_, heard_, pacing_.echo);
    if (heard.echoRemoved && !echoTold_ && pacing_.echo == EchoMode::automatic) {
        echoTold_ = true;
        log(QStringLiteral("Эхо адаптера: запрос вернулся перед ответом и отброшен"));
    }
    // Silence and a bare echo are the same fault, no reply, but damaged bytes are not: they show
    // that something answered and lead to dataLoss instead of noReply if this was the last try.
    if (heard.reply.empty() && !heard.damaged) {
        if (!heard_.empty()) {  // only the echo came back
            observe(heard_, FrameVerdict::echo);
            log(QString::fromStdString(frameLogText("<< ", heard_.data(), heard_.size())));
        }
        result_.faults.push_back({TryFault::noReply, QString(), 0, static_cast<int>(at_)});
        tryFailed(false, false);
        return;
    }
    const std::vector<uint8_t>& frame = heard.reply;
    // Registers land in the image only once the engine has accepted them.
    const Reply reply = heard.damaged || frame.size() > rxBufferSize ? Reply() : decodeReply(frame, expected_);
    const bool valid = reply.accepted();
    log(QString::fromStdString(frameLogText("<< ", heard_.data(), heard_.size())),
        valid ? LogColour::maroon : LogColour::none);
    if (reply.kind == ReplyKind::exception)
        log(asSentence(exceptionText(reply.exceptionCode, job_.settings.deviceAddress)));
    if (valid) {
        takeValidReply(reply, frame);
        return;
    }
    if (reply.kind == ReplyKind::foreign)
        log(QStringLiteral("Ответ не на этот запрос: ") + QString::fromStdString(reply.mismatch));
    observe(frame.empty() ? heard_ : frame, reply.kind == ReplyKind::foreign     ? FrameVerdict::foreign
                   : reply.kind == ReplyKind::exception ? FrameVerdict::exception
                                                        : FrameVerdict::damaged);
    const TryFault::Kind kind = reply.kind == ReplyKind::foreign     ? TryFault::foreign
                                : reply.kind == ReplyKind::exception ? TryFault::exception
                                                                     : TryFault::damaged;
    result_.faults.push_back(
        {kind, QString::fromStdString(reply.mismatch), reply.exceptionCode, static_cast<int>(at_)});
    // A whole frame of another request, or more bytes than the reply: another request's reply came.
    const bool foreignBytes =
        reply.kind == ReplyKind::foreign || static_cast<int>(frame.size()) > replyLength(expected_);
    tryFailed(true, foreignBytes);
}

// Stores a read or confirms a write, then moves on. lateEcho marks a write echo found while
// draining; onSendTimer has already reported that frame.
void ExchangeEngine::takeValidReply(const Reply& reply, const std::vector<uint8_t>& frame, bool lateEcho)
{
    // A copy, not a reference: insertCheckReads inserts into plan_ and may move its elements.
    const Transaction t = current();
    triesHeard_.clear();
    // Bytes from now on answer no request (a late or repeated reply): they are held alone.
    rx_.clear();
    heard_.clear();
    if (t.function == functionReadHolding) {
        const bool allZero = std::all_of(reply.registers.begin(), reply.registers.end(),
                                         [](uint16_t v) { return v == 0; });
        // A read reply the same as the one before may be that one again; once the line has
        // shown a fault, so may one like any taken in this run. An all-zero block is taken:
        // it is the usual unprogrammed block, and checking it would cost every sparse
        // program its time (fast exchange tells a repeated one by its length).
        const bool seen = frame == previousReply_ ||
                          (faultSeen_ && std::find(recentFrames_.begin(), recentFrames_.end(), frame) !=
                                             recentFrames_.end());
        // Updated even when the frame is not accepted, so the memory holds what was last on the
        // line rather than what was last stored.
        previousReply_ = frame;
        recentFrames_.push_back(frame);
        if (recentFrames_.size() > 64)
            recentFrames_.erase(recentFrames_.begin());
        // A gateway hands up only the reply to the request written last.
        if (t.kind == Transaction::Kind::block && seen && !allZero && !port_.repliesAreMatched()) {
            observe(frame, FrameVerdict::repeated);
            log(QStringLiteral("Ответ совпадает с предыдущим: блок читается ещё раз запросом другой длины"));
            insertCheckReads(at_ + 1, t);
            nextTransaction();
            return;
        }
        // A check read may be longer than its block. Neighbouring registers inside the image are
        // stored too, those outside it are skipped.
        for (int i = 0; i < t.count && i < static_cast<int>(reply.registers.size()); ++i) {
            const int r = t.start - imageRegisterOffset + i;
            if (r >= 0 && r < imageRegisterCount)
                image_->setReg(r, reply.registers[static_cast<std::size_t>(i)]);
        }
        observe(frame, FrameVerdict::accepted);
        // A check read's length was no other request's: its reply is its own.
        lastAccepted_ = t.kind == Transaction::Kind::block ? static_cast<int>(at_) : -1;
    } else {
        if (!lateEcho)
            observe(frame, FrameVerdict::accepted);
        // Tries that got no reply may have reached the terminal as well.
        const int sentTries = lateEcho ? tries_ : tries_ + 1;
        if (mayHaveRun_ && sentTries > 1)
            log(t.kind == Transaction::Kind::command
                    ? QStringLiteral("Команда повторялась: терминал мог выполнить её более одного раза")
                    : QStringLiteral("Запись повторялась: терминал мог принять её более одного раза"));
        if (t.kind == Transaction::Kind::command)
            log(exchangeMode_ == emStart  ? QStringLiteral("Старт прошел успешно")
                : exchangeMode_ == emStop ? QStringLiteral("Стоп прошел успешно")
                                          : QStringLiteral("Общий сброс прошел успешно"),
                LogColour::maroon);
    }
    nextTransaction();
}

// Moves to the next plan entry, reports progress and either ends the run or arms the next request.
// The block count is taken before the step, so check reads of the same block emit no progress.
void ExchangeEngine::nextTransaction()
{
    const int blockBefore = blocksDone();
    ++at_;
    tries_ = 0;
    // The check reads are done and the interrupted transaction is next; it gets back the tries it
    // had used, so the detour does not give it extra repetitions.
    if (static_cast<int>(at_) == resumeAt_) {
        tries_ = resumeTries_;
        resumeAt_ = -1;
    } else {
        mayHaveRun_ = false;
        sentCurrent_ = false;
    }
    if (fullTransfer() && blocksDone() != blockBefore) {
        // The standard blocks keep their steps (2, 5, 7 ... 102); other sizes count registers.
        const bool standardBlocks = result_.blocksInTransfer == exchangeBlockCount &&
                                    pacing_.blockRegisters == exchangeBlockSize;
        int done = imageRegisterCount;
        // The start of the next entry tells how many registers lie before it. Registers are
        // counted because fast reads differ in length.
        if (at_ < plan_.size())
            done = plan_[at_].start - imageRegisterOffset;
        emit progressChanged(standardBlocks ? progressOf(blocksDone()) : done * 100 / imageRegisterCount);
    }
    if (at_ >= plan_.size()) {
        if (fullTransfer())
            finishAll();
        else
            finish(ExchangeFailure::none, QString());
        return;
    }
    armSend();
    if (stopRequested_ && !isIdle())
        endStopped();
}

// Decides between repeating and giving up. dataLoss comes from the latest try and picks the
// failure reported; foreignBytes means a reply to another request was seen, which puts the last
// accepted block in doubt.
void ExchangeEngine::tryFailed(bool dataLoss, bool foreignBytes)
{
    faultSeen_ = true;
    // A refused write was not carried out. Without a refusal the terminal may have acted although
    // its answer was lost, and the user is told so later.
    if (current().function == functionWriteMultiple && lastRefusal(result_.faults) == 0)
        mayHaveRun_ = true;
    if (stopRequested_) {
        endStopped();
        return;
    }
    ++tries_;
    // The first try is not a repetition: with repetitions = 3 the request goes out four times, and
    // the fourth failure ends the run.
    if (tries_ > pacing_.repetitions) {
        fail(dataLoss);
        return;
    }
    log(QStringLiteral("Ошибка. Повтор (попытка %1)").arg(tries_));
    // Every try gets its whole window, after the line has settled.
    if (foreignBytes)
        checkLastAcceptedBlock();
    startDrain(lastRequestMs_ + horizonMs());
    armSend();
}

// If replies have slipped by one, the read accepted last may hold another block's data. This
// inserts check reads for it before the current transaction and remembers where to resume.
// Clearing lastAccepted_ prevents a second check of the same block while the first is under way.
// Ports that match replies to requests need none of this.
void ExchangeEngine::checkLastAcceptedBlock()
{
    if (lastAccepted_ < 0 || port_.repliesAreMatched())
        return;
    const Transaction block = plan_[static_cast<std::size_t>(lastAccepted_)];
    lastAccepted_ = -1;
    log(QStringLiteral("Принятый ответ мог быть не на свой запрос: блок читается ещё раз запросом другой длины"));
    const std::size_t before = plan_.size();
    insertCheckReads(at_, block);
    // With at_ = 7 and two check reads inserted, the interrupted transaction now stands at 9. This
    // replaces whatever insertCheckReads did to the old value.
    resumeAt_ = static_cast<int>(at_ + (plan_.size() - before));
    resumeTries_ = tries_;
    tries_ = 0;
    sentCurrent_ = false;
}

void ExchangeEngine::insertCheckReads(std::size_t at, const Transaction& t)
{
    // Read lengths still within the horizon are avoided, so a late reply to one of those requests
    // does not fit the check read.
    std::vector<int> avoid;
    const qint64 now = lineClock_.elapsed();
    for (const SentRequest& r : recent_)
        if (r.request.function == functionReadHolding && now - r.atMs < horizonMs())
            avoid.push_back(r.request.count);
    std::vector<Transaction> checks;
    for (const RegisterRange& r : confirmationReads(t.start, t.count, avoid))
        checks.push_back({Transaction::Kind::check, functionReadHolding, r.start, r.count, t.block});
    // Insertion shifts the entries behind it, so resumeAt_ moves along. lastAccepted_ needs no
    // change: callers insert after that position.
    plan_.insert(plan_.begin() + static_cast<std::ptrdiff_t>(at), checks.begin(), checks.end());
    if (resumeAt_ >= static_cast<int>(at))
        resumeAt_ += static_cast<int>(checks.size());
}

// Must run before finish, since both the block count and the log line depend on the mode, which
// finish resets.
void ExchangeEngine::noteBlocksMoved(bool blockInFlight)
{
    if (fullTransfer())
        result_.blocksTransferred = blocksDone();
    result_.blockInFlight = blockInFlight;
    if (exchangeMode_ == emWriteAll)  // how far it got: the terminal holds these blocks of the new program
        log(writtenBlocksText(result_.blocksTransferred, result_.blocksInTransfer, blockInFlight));
}

void ExchangeEngine::finishAll()
{
    result_.blocksTransferred = result_.blocksInTransfer;
    tell(exchangeMode_ == emWriteAll ? ExchangeNotice::writeAllDone : ExchangeNotice::readAllDone);
    finish(ExchangeFailure::none, QString());
}

// Gives up after the last repetition. The diagnosis needs request_, expected_ and the bytes of the
// failed tries, so it is made before triesHeard_ is cleared. The result must be complete when
// finish is called, because finish hands it to the listeners.
void ExchangeEngine::fail(bool dataLoss)
{
    const ExchangeFailure failure = dataLoss ? ExchangeFailure::dataLoss : ExchangeFailure::noReply;
    // A refusal is named in the log and the failure's text; the box keeps the fixed text.
    const int refusal = lastRefusal(result_.faults);
    const QString text =
        refusal != 0
            ? QStringLiteral("Ошибка: %1.")
                  .arg(QString::fromStdString(exceptionText(refusal, job_.settings.deviceAddress)))
            : fixedFailureText(failure);
    // A try without a clear refusal may have stored the block.
    noteBlocksMoved(current().function == functionWriteMultiple && mayHaveRun_);
    const LineDiagnosis diagnosis = diagnoseLine({request_, expected_, triesHeard_, line_.baud(), pacing_.echo});
    result_.diagnosis = QString::fromStdString(diagnosis.text);
    result_.cause = diagnosis.cause;
    triesHeard_.clear();
    log(result_.diagnosis);
    log(text);
    finish(failure, text);
}
