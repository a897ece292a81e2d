// The exchange engine: runs one device operation as a list of Modbus transactions
// worked out when it starts, paced by a send timer (20 ms) and a reply timer
// (100 ms), or by the line in fast exchange, with repetitions of a failed request.
// It owns the run's state, the receive buffer, both timers and the serial port, and
// shows nothing itself: it takes its job as a value, emits log lines, progress, its
// state and every frame with its verdict, and tells each run's result to whoever
// started it. A reply counts only for its own request: after a fault the line
// settles for the late-reply horizon, a read that may have been another's is read
// again with a length no recent request had, and a note of each line's recent
// requests makes the next run on it wait them out.
#pragma once

#include "link/comport.h"
#include "modbus/capture.h"
#include "link/settings_file.h"
#include "link/exchange_pacing.h"
#include "link/exchange_report.h"
#include "link/line_wait.h"
#include "modbus/line_diagnosis.h"
#include "modbus/line_timing.h"
#include "modbus/modbus.h"
#include "model/selected_range.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ConfigImage;


// The command word of Start, Stop and Reset all: low byte tab * 10 + mode (91 for
// Reset all), high byte the row, both taken to 8 bits.
uint16_t commandWord(int tab, int row, ExchangeMode mode);

// Progress after `blockIndex` blocks of a full transfer: 2, 5, 7, 10, ... 102.
int progressOf(int blockIndex);

// After a try that ended without a valid reply, and after bytes that answered no
// request, the next request waits until lateReplyHorizonMs(pacing) have passed since
// the last request and the line has been quiet for lineQuietMs, so that a late reply
// is never taken for a later request. settleLimitMs bounds the quiet part of the wait
// on a line that never goes quiet.
constexpr int lineQuietMs = 50;
constexpr int settleLimitMs = 3000;

struct RegisterRange {
    int start = 0;  // holding register
    int count = 0;
    bool operator==(const RegisterRange&) const = default;
};
// A read reply names no register, only how many it carries. A block whose reply may
// answer another request is read once more by check reads: reads that together cover
// it, each of a length no request had within the horizon (`avoid`), so that only a
// reply to them can match; their registers are taken. The length is one register
// more where that is free (the one after the block, or before it at the end of the
// terminal's registers), else the block in two parts of two other lengths.
std::vector<RegisterRange> confirmationReads(int start, int count, const std::vector<int>& avoid);
// The same with only the block's own length to avoid.
std::vector<RegisterRange> confirmationReads(int start, int count);

// Fast exchange reads a whole image in blocks whose consecutive lengths differ, so that
// a reply to one read can never be whole for the next: `blockRegisters` and one more
// in turn (one less for the largest block), the last block what is left.
std::vector<int> fastReadLengths(int total, int blockRegisters);

// One request of a run, worked out when the run starts. A check read (a block read
// again with another length) is inserted where a reply may have answered another request.
struct Transaction {
    enum class Kind { block, check, command };
    Kind kind = Kind::block;
    int function = functionReadHolding;  // or functionWriteMultiple
    int start = 0;                       // holding register
    int count = 0;
    int block = 0;  // which block of the run it moves (progress, blocks written)
    bool operator==(const Transaction&) const = default;
};

// The log line of a run the user stopped.
QString stoppedLogLine(ExchangeMode mode);

// The refusal of a terminal number outside 1..255.
QString terminalAddressError(int address);

enum class LogColour { none, navy, maroon };

// Where a run is between two events. idle: no run. pacing: the next request waits
// for its moment (the 20 ms tick, or the inter-frame gap). sending: a request is
// being written. waiting: a request awaits its reply (the response timeout runs).
// draining: after a failed try the line must settle before the request is repeated.
enum class EngineState { idle, pacing, sending, waiting, draining };

// What an operation acts on, taken as a value when it starts.
struct ExchangeJob {
    ComportSettings settings;  // the port and its speed, the terminal number, the pacing
    int tab = 0;               // Read or Write selected, Start, Stop, Reset all: the element
    int row = 0;               // (a row below 0 is taken as the first)
};

// The transactions of `mode` on `job`, in order: Read all and Write all the image's
// blocks (fast exchange reads them in fastReadLengths), the selected transfers the
// element's window and blocks, Start, Stop and Reset all one write of the command
// register (its word built when it goes out).
std::vector<Transaction> plannedTransactions(ExchangeMode mode, const ExchangeJob& job);

// Told the result of the run it was given to, and only that one.
using ExchangeCompletion = std::function<void(const ExchangeResult&)>;

class ExchangeEngine : public QObject {
    Q_OBJECT
public:
    explicit ExchangeEngine(QObject* parent = nullptr);
    ~ExchangeEngine() override;

    // Starts one of the seven device operations on `job`, reading into or writing
    // from `image` (which outlives the run); `done` is told its result when it ends
    // (also when it cannot start: a terminal number outside its range, a port that
    // does not open). Refused (false, nothing happens) while a run is under way.
    // Asked from inside one of the engine's handlers (a completion, a receiver of
    // finished()), the run is queued and starts as soon as that handler returns.
    bool start(ExchangeMode mode, const ExchangeJob& job, ConfigImage& image, ExchangeCompletion done = {});

    // The element selected now: a repeated Start, Stop or Reset all sends the
    // command of the row selected when it goes out, and a selected transfer's
    // list row is refreshed for it.
    void selectElement(int tab, int row);

    // Ends the running operation between two transactions, never inside one: at
    // once when no request awaits its reply, else when the reply came or its
    // window has passed (no repetition follows). Logs stoppedLogLine(), closes the
    // port and finishes with ExchangeFailure::stopped. Nothing while idle.
    void stop();
    // Ends everything at once without a result: the timers stop and the port
    // closes (the window going away). The engine is idle after it.
    void abandon();

    EngineState state() const { return state_; }
    ExchangeMode exchangeMode() const { return exchangeMode_; }
    bool isIdle() const { return exchangeMode_ == emIdle; }
    bool inHandler() const { return handlerDepth_ > 0; }

    // The last run's result (also after a run that could not start).
    const ExchangeResult& lastResult() const { return result_; }
    const TComPort& comPort() const { return port_; }
    // What makes the port's transport (empty: the system's).
    void setTransportFactory(TransportFactory factory) { port_.setTransportFactory(std::move(factory)); }

signals:
    void stateChanged(EngineState state);
    // Emitted whenever exchangeMode changes.
    void exchangeModeChanged(ExchangeMode mode);
    // One line of the exchange log.
    void logLine(const QString& line, LogColour colour);
    // Every request sent and every reply judged (or dropped), with the verdict.
    void frameObserved(const QByteArray& bytes, FrameVerdict verdict);
    // The progress of a full transfer: 0..100 (above 100 shows as full); progressHidden when it ends.
    void progressChanged(int position);
    // A run ended (exchangeMode back at emIdle), or could not start; for whoever
    // watches every run (the log, tests). The starter is told by its completion.
    void finished(const ExchangeResult& result);

private:
    friend class HandlerScope;
    // Ends a handler: the outermost one starts a queued run.
    void leaveHandler();
    bool startNow(ExchangeMode mode, const ExchangeJob& job, ConfigImage& image, ExchangeCompletion done);
    // Tells the run's result: finished(), then the starter's completion.
    void tellFinished();
    void onSendTimer();
    void onReplyTimer();
    void bytesReceived(const QByteArray& bytes);
    bool openPort(const ComportSettings& settings);
    void startRun(ExchangeMode mode);
    void setMode(ExchangeMode mode);
    void setState(EngineState state);
    void armSend();
    // How often the send timer looks whether the line has settled.
    int sendPollMs() const;
    // Blocks of a Read all or Write all with the run's block size.
    int blocksInTransfer() const;
    const Transaction& current() const { return plan_[at_]; }
    bool reading() const { return current().function == functionReadHolding; }
    bool fullTransfer() const { return exchangeMode_ == emReadAll || exchangeMode_ == emWriteAll; }
    // Writes the current request; false when the line broke meanwhile.
    bool sendRequest();
    std::vector<uint8_t> requestFrame();
    // Bytes kept of one try: more than any reply and its echo.
    static constexpr std::size_t heardLimit = 1024;
    // A reply (or none) within the request's window: take it, repeat, or fail.
    void judgeReply();
    // lateEcho: a write's echo heard while the line settled after its last try.
    void takeValidReply(const Reply& reply, const std::vector<uint8_t>& frame, bool lateEcho = false);
    void nextTransaction();
    // A try without a valid reply: repeat after the line has settled, or fail.
    void tryFailed(bool dataLoss, bool foreignBytes);
    // Reads the block accepted last once more with a check read, before the current one.
    void checkLastAcceptedBlock();
    // Inserts check reads of `t`'s registers at `at`.
    void insertCheckReads(std::size_t at, const Transaction& t);
    // Ends the run: the timers stop, the port closes, the engine is idle, finished() tells.
    void finish(ExchangeFailure failure, const QString& text);
    void finishAll();
    // How far a failed full transfer got, with a block that may have been stored
    // meanwhile; a Write all logs it.
    void noteBlocksMoved(bool blockInFlight);
    void fail(bool dataLoss);
    void endStopped();
    // The line broke: the run ends at once (from the next handler when one runs).
    void onLineLost();
    void endLineLost();
    // Something the user must be told when the run ends, beside its failure.
    void tell(ExchangeNotice notice);
    void log(const QString& line, LogColour colour = LogColour::none);
    void observe(const std::vector<uint8_t>& bytes, FrameVerdict verdict);
    // The draining wait: whatever arrives answers an earlier request.
    void startDrain(qint64 untilMs);
    // A gateway's replies are matched to their requests: it drops a late one itself.
    qint64 horizonMs() const { return port_.repliesAreMatched() ? 0 : lateReplyHorizonMs(pacing_); }
    bool lineSettled() const;
    // A write's echo heard while the line settled after a try: that try was executed.
    bool drainHeldOwnEcho() const;
    // The reply among the bytes heard while the line settled, behind the echo if one came.
    std::vector<uint8_t> drainedReply() const;
    void onReplyQuiet();
    void rememberRequest();
    // Requests within the horizon whose reply shape one of this run's requests shares.
    qint64 notedWaitUntilMs() const;
    void writeNote();
    // Blocks whose registers or echo the run has taken.
    int blocksDone() const;

    QTimer sendTimer_;   // 20 ms (fast exchange: until the inter-frame gap after the last byte has passed)
    QTimer replyTimer_;  // 100 ms (the response timeout)
    EngineState state_ = EngineState::idle;

    ExchangeJob job_;           // the run's job; its element follows selectElement()
    ConfigImage* image_ = nullptr;
    ExchangePacing pacing_;
    LineTiming line_{1};        // the run's line, at its speed
    // Fast exchange: a whole reply followed by 3.5 quiet characters is judged; the
    // next request goes once the inter-frame gap after the last byte has passed.
    LineWait quietWait_;
    QDeadlineTimer gapAfterLastByte_;  // when the gap after the last byte heard ends
    QDeadlineTimer sendAfter_;         // no request before this

    QElapsedTimer lineClock_;  // time base of the marks below
    qint64 lastRequestMs_ = 0;
    qint64 lastByteMs_ = 0;
    qint64 drainUntilMs_ = 0;  // draining: the horizon of the last request ends
    ExpectedReply expected_;    // what the current request must be answered with

    std::vector<Transaction> plan_;
    std::size_t at_ = 0;        // the transaction under way
    int tries_ = 0;             // repetitions of it so far
    // The line has shown a fault in this run: a read reply equal to any recent one is checked.
    bool faultSeen_ = false;
    bool strayHeard_ = false;   // bytes came while no request awaited them
    // The read accepted last since the line last settled (-1: none): bytes answering
    // no request may have been its real reply.
    int lastAccepted_ = -1;
    bool mayHaveRun_ = false;   // a try of the current write got no clear refusal
    bool sentCurrent_ = false;  // a request of the current transaction has gone out
    // After check reads inserted before a transaction that failed, its tries go on there.
    int resumeAt_ = -1;
    int resumeTries_ = 0;
    struct SentRequest {
        qint64 atMs;
        ExpectedReply request;
    };
    std::vector<SentRequest> recent_;          // requests within the horizon
    std::vector<std::vector<uint8_t>> recentFrames_;  // read replies taken within the horizon
    std::vector<uint8_t> previousReply_;       // the last read reply taken

    TComPort port_;
    ReceiveBuffer rx_;
    std::vector<uint8_t> request_;  // the request frame on the line
    std::vector<uint8_t> heard_;    // every byte since it went out
    std::vector<std::vector<uint8_t>> triesHeard_;  // of each try of the current request
    bool echoTold_ = false;         // the echo has been named in this run's log
    bool gapWaited_ = false;        // the pause before the next request has passed
    ExchangeMode exchangeMode_ = emIdle;
    bool lineLost_ = false;       // the line broke; the run ends at the next chance
    int handlerDepth_ = 0;
    struct QueuedStart {
        ExchangeMode mode;
        ExchangeJob job;
        ConfigImage* image;
        ExchangeCompletion done;
        bool stopped = false;  // stop() came before it started
    };
    std::optional<QueuedStart> queued_;  // asked from inside a handler
    ExchangeCompletion done_;          // the running run's starter
    bool stopRequested_ = false;
    ExchangeResult result_;       // of the run under way, then of the last run
};
