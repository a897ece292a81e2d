// The exchange engine: runs one device operation as a sequence of Modbus
// transactions paced by a send timer (20 ms) and a reply timer (100 ms), with up to
// three repetitions of a failed request. It owns the exchange state, the receive
// buffer, both timers and the serial port, and shows nothing itself: it takes its
// job as a value when an operation starts, emits log lines, progress and its state,
// and ends each run with a result that says what the user must be told. The window,
// ramvel_cli, the terminal check and the benchmark connect to what they need.
#pragma once

#include "link/comport.h"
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
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

class ConfigImage;


// The command word of Start, Stop and Reset all: low byte tab * 10 + mode (91 for
// Reset all), high byte the row, both taken to 8 bits.
uint16_t commandWord(int tab, int row, ExchangeMode mode);

// Progress after `blockIndex` blocks of a full transfer: 2, 5, 7, 10, ... 102.
int progressOf(int blockIndex);

// After a try that ended without a valid reply (and after a valid reply that
// needed repetitions, whose earlier tries may still be answered), the next
// request waits until lateReplyHorizonMs(pacing) have passed since the last request
// and the line has been quiet for lineQuietMs, so that a late reply is never taken
// for a later request. settleLimitMs bounds the wait on a line that never goes quiet.
constexpr int lineQuietMs = 50;
constexpr int settleLimitMs = 3000;

// A function-3 reply names no register, only how many it carries: a reply of the
// right length may answer an earlier request (a reply that came late, or twice).
// When that is possible (the request needed repetitions, or the reply is the same
// frame as one of the last replies) the block is read again by confirmationReads():
// replies of other lengths that together cover it. The block counts only when they
// agree with it; otherwise the request is repeated like one with a damaged reply.
struct RegisterRange {
    int start = 0;  // holding register
    int count = 0;
    bool operator==(const RegisterRange&) const = default;
};
// The reads confirming a read of `count` registers from holding register `start`:
// one register more (the one after the block, or before it at the end of the
// terminal's registers); a block of the largest size, whose reply with one more
// register would not fit the receive buffer, in two halves of different lengths.
std::vector<RegisterRange> confirmationReads(int start, int count);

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

class ExchangeEngine : public QObject {
    Q_OBJECT
public:
    explicit ExchangeEngine(QObject* parent = nullptr);
    ~ExchangeEngine() override;

    // Starts one of the seven device operations on `job`, reading into or writing
    // from `image` (which outlives the run). Refused (false, nothing happens) while
    // a run is under way or a handler runs. A terminal number outside its range or
    // a port that does not open ends the run at once: finished() tells it.
    bool start(ExchangeMode mode, const ExchangeJob& job, ConfigImage& image);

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
    // The progress of a full transfer: 0..100 (above 100 shows as full); progressHidden when it ends.
    void progressChanged(int position);
    // A run ended (exchangeMode back at emIdle), or could not start.
    void finished(const ExchangeResult& result);

private:
    void onSendTimer();
    void onReplyTimer();
    void byteReceived(quint8 byte);
    bool openPort(const ComportSettings& settings);
    void startRun(ExchangeMode mode, const ExchangeJob& job);
    void setMode(ExchangeMode mode);
    void setState(EngineState state);
    void armSend();
    // How often the send timer looks whether the line has settled.
    int sendPollMs() const;
    // Blocks of a Read all or Write all with the run's block size.
    int blocksInTransfer() const { return terminalLayout.blockCount(std::max(pacing_.blockRegisters, 1)); }
    // Writes the current request; false when the line broke meanwhile.
    bool sendRequest();
    std::string writeRequest(int* failed);
    // Builds the current request through `writer`; returns its log text.
    std::string requestText(const ByteWriter& writer);
    // Bytes kept of one try: more than any reply and its echo.
    static constexpr std::size_t heardLimit = 1024;
    // A reply (or none) within the request's window: take it, repeat, or fail.
    void judgeReply();
    void actOnValidReply();
    void nextFullBlock();
    // Ends the run: the timers stop, the port closes, the engine is idle, finished() tells.
    void finish(ExchangeFailure failure, const QString& text);
    void finishAll();
    void fail(bool dataLoss);
    void endStopped();
    // The line broke: the run ends at once (from the next handler when one runs).
    void onLineLost();
    void endLineLost();
    // Something the user must be told when the run ends; an empty text stands for noticeText(notice).
    void tell(ExchangeNotice notice, const QString& text = QString());
    void log(const QString& line, LogColour colour = LogColour::none);
    bool lineSettled() const;
    void startSettle();
    bool fullTransfer() const { return exchangeMode_ == emReadAll || exchangeMode_ == emWriteAll; }
    // Image register of the current transaction's first register.
    int firstRegister() const;
    void onReplyQuiet();
    bool reading() const { return exchangeMode_ == emReadAll || exchangeMode_ == emReadSelected; }
    // What a valid read reply (its registers in `received`) does to the block.
    enum class ReadReply { accepted, confirming, refuted };
    ReadReply takeReadReply(const std::vector<uint16_t>& words, const std::vector<uint8_t>& frame);
    ReadReply takeConfirmingReply(const std::vector<uint16_t>& words, const std::vector<uint8_t>& frame);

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

    QElapsedTimer lineClock_;  // time base of the three marks below
    qint64 lastRequestMs_ = 0;
    qint64 lastByteMs_ = 0;
    qint64 settleStartMs_ = 0;
    bool settle_ = false;       // the next request waits for the line to settle
    ExpectedReply expected_;    // what the current request must be answered with

    // A read reply that may answer an earlier request waits for its confirmation.
    bool confirming_ = false;
    std::vector<uint16_t> pendingWords_;        // the block as that reply gave it
    std::vector<RegisterRange> confirmReads_;
    std::size_t confirmAt_ = 0;                 // the confirming read under way
    std::vector<uint8_t> previousReply_;       // the last valid frame
    std::vector<uint8_t> previousBlockReply_;  // the last valid reply to a block's own read

    TComPort port_;
    ReceiveBuffer rx_;
    std::vector<uint8_t> request_;  // the request frame on the line
    std::vector<uint8_t> heard_;    // every byte since it went out
    std::vector<std::vector<uint8_t>> triesHeard_;  // of each try of the current request
    bool echoTold_ = false;         // the echo has been named in this run's log
    bool gapWaited_ = false;        // the pause before the next request has passed
    ExchangeMode exchangeMode_ = emIdle;
    int blockIndex_ = 0;
    int registerCount_ = 0;
    std::array<int, 4> extraBlocks_{};
    int extraBlocksLeft_ = 0;
    int extraBlockNext_ = 0;
    int retryCount_ = 0;
    int exceptionCode_ = 0;       // of the reply judged last, 0 when it was no exception
    bool blockSent_ = false;      // a request of the current block has gone out
    bool lineLost_ = false;       // the line broke; the run ends at the next chance
    int handlerDepth_ = 0;
    bool stopRequested_ = false;
    ExchangeResult result_;       // of the run under way, then of the last run
};
