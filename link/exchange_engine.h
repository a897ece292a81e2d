// The exchange engine: runs one device operation as a sequence of Modbus
// transactions paced by TimerSend (20 ms) and TimerGet (100 ms), with up to three
// repetitions of a failed request. It owns the exchange state, the receive buffer,
// both timers and the serial port, and shows nothing itself: the list, the log,
// the progress, what the user must be told or asked go to its host (the main
// window, ramvel_cli, or a test).
#pragma once

#include "link/comport.h"
#include "link/settings_file.h"
#include "link/exchange_pacing.h"
#include "link/exchange_report.h"
#include "link/line_wait.h"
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

enum ExchangeMode : int {
    emIdle = 0,
    emStart = 1,
    emStop = 2,
    emReadAll = 17,
    emWriteAll = 18,
    emReadSelected = 33,
    emWriteSelected = 34,
    emResetAll = 91,
};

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

// What the engine needs from its owner.
class ExchangeHost {
public:
    virtual ~ExchangeHost() = default;

    virtual ConfigImage& configImage() = 0;
    // Current settings: port, speed, terminal address, port paths. Read when a
    // port is opened and when a request is built.
    virtual ComportSettings portSettings() const = 0;

    // The tab (ElementKind) and the selected row of the list, -1 when none.
    virtual int currentTab() const = 0;
    virtual int selectedRow() const = 0;
    // Selects a row (the engine selects row 0 when an operation finds none).
    virtual void selectRow(int row) = 0;

    virtual bool configEmpty() const = 0;
    // Refill the list of the current tab; recompute one row's summary.
    virtual void rebuildList() = 0;
    virtual void refreshRow(int kind, int row) = 0;

    // Progress bar (range 0..100; values above 100 show as full).
    virtual void showProgress(int position) = 0;
    virtual void setProgress(int position) = 0;
    virtual void hideProgress() = 0;

    // One line at the end of the exchange log.
    virtual void appendLog(const QString& line, LogColour colour) = 0;

    // Something the user must be told, with its text (noticeText, or the
    // terminal number's refusal); the engine goes on when this returns.
    virtual void notify(ExchangeNotice notice, const QString& text) = 0;
    // Write all of a configuration that counts as empty: true to go on
    // (emptyWriteQuestion() is the question).
    virtual bool confirmEmptyWrite() = 0;

    // Read all succeeded: enable Save, clear configEmpty.
    virtual void readAllSucceeded() = 0;
    // Read all or Write all succeeded: enable "Записать выбранное".
    virtual void enableWriteSelected() = 0;
};

class ExchangeEngine : public QObject {
    Q_OBJECT
public:
    explicit ExchangeEngine(ExchangeHost& host, QObject* parent = nullptr);
    ~ExchangeEngine() override;

    // The seven device operations. Each is ignored silently while an exchange
    // runs (or while the host shows a notice or a question); each opens the port and starts
    // the timers; the engine ends the run and closes the port.
    void deviceRead();      // DeviceReadExecute
    void deviceWrite();     // DeviceWriteExecute (asks first when configEmpty)
    void readSelected();    // ReadSelectedExecute
    void writeSelected();   // WriteSelectedExecute
    void deviceStart();     // DeviceStartExecute
    void deviceStop();      // DeviceStopExecute
    void deviceResetAll();  // DeviceResetAllExecute

    // Ends the running operation between two transactions, never inside one: at
    // once when no request awaits its reply, else when the reply came or its
    // window has passed (no repetition follows). Logs stoppedLogLine(), closes the
    // port and finishes with ExchangeFailure::stopped. Nothing while idle.
    void stop();
    bool stopRequested() const { return stopRequested_; }

    // Opens the configured port; on failure logs the reason and notifies
    // portNotOpened. An index outside its table fails the same way.
    bool openPort();

    ExchangeMode exchangeMode() const { return exchangeMode_; }
    bool isIdle() const { return exchangeMode_ == emIdle; }
    bool inHandler() const { return handlerDepth_ > 0; }

    int blockIndex() const { return blockIndex_; }
    int registerCount() const { return registerCount_; }
    int retryCount() const { return retryCount_; }
    // Blocks the last Read all or Write all moved, 41 after a success.
    int blocksTransferred() const { return blocksTransferred_; }
    // The run ended with a request of the next block sent and its reply lost: a
    // Write all may have stored one block more than blocksTransferred().
    bool blockInFlight() const { return blockInFlight_; }
    // The operation of the last run started (it stays after the run's end).
    ExchangeMode lastRunMode() const { return lastRunMode_; }
    // Blocks of a Read all or Write all with the current block size (41 of 8 registers).
    int blocksInTransfer() const
    {
        return (imageRegisterCount + std::max(pacing_.blockRegisters, 1) - 1) / std::max(pacing_.blockRegisters, 1);
    }
    // Why the last operation failed (portNotOpened or badAddress when it could
    // not start), and the text the log ends with (the notice's text, or the
    // terminal's refusal when its last reply was one); none and empty after a success.
    ExchangeFailure lastFailure() const { return lastFailure_; }
    QString lastFailureText() const { return lastFailureText_; }
    // The exception code of the last judged reply when the terminal refused the
    // request (0 otherwise): after a failed run, what its last try was refused with.
    int lastExceptionCode() const { return exceptionCode_; }
    const ReceiveBuffer& receiveBuffer() const { return rx_; }
    TComPort& comPort() { return port_; }

    QTimer TimerSend;  // 20 ms (fast exchange: until the inter-frame gap after the last byte has passed)
    QTimer TimerGet;   // 100 ms (the response timeout)

    // The pacing of the run in progress (taken from the settings when it starts).
    const ExchangePacing& pacing() const { return pacing_; }

    // The timer handlers and the byte handler; public for tests.
    void TimerSendTimer();
    void TimerGetTimer();
    void byteReceived(quint8 byte);

signals:
    // Emitted when a run ends (exchangeMode back at emIdle), after its notices.
    void exchangeFinished(ExchangeMode mode, bool success, ExchangeFailure failure);
    // Emitted whenever exchangeMode changes.
    void exchangeModeChanged(ExchangeMode mode);

private:
    bool beginOperation();
    void startRun(ExchangeMode mode);
    void startSelected(ExchangeMode mode);  // Read or Write selected
    void startCommand(ExchangeMode mode);   // Start, Stop, Reset all
    int rowForCommand();
    void setMode(ExchangeMode mode);
    void enableTimer(QTimer& timer);
    // Enables TimerSend: in fast exchange for the moment the inter-frame gap ends.
    void armSend();
    // How often TimerSend looks whether the line has settled.
    int sendPollMs() const;
    void actOnValidReply();
    void finishAll(ExchangeMode mode);
    void fail(bool dataLoss);
    void endStopped();
    // The line broke: the run ends at once (from the next handler when one runs).
    void onLineLost();
    void endLineLost();
    // Tells the host; an empty text stands for noticeText(notice).
    void notify(ExchangeNotice notice, const QString& text = QString());
    void setFailure(ExchangeFailure failure, const QString& text);
    bool checkAddress();
    bool lineSettled() const;
    void startSettle();
    bool fullTransfer() const { return exchangeMode_ == emReadAll || exchangeMode_ == emWriteAll; }
    // Image register of the current transaction's first register.
    int firstRegister() const;
    void nextFullBlock();
    void onReplyQuiet();
    bool reading() const { return exchangeMode_ == emReadAll || exchangeMode_ == emReadSelected; }
    // What a valid read reply (its registers in `received`) does to the block.
    enum class ReadReply { accepted, confirming, refuted };
    ReadReply takeReadReply(const std::vector<uint16_t>& words, const std::vector<uint8_t>& frame);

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

    ExchangeHost& host_;
    TComPort port_;
    ReceiveBuffer rx_;
    ExchangeMode exchangeMode_ = emIdle;
    int blockIndex_ = 0;
    int registerCount_ = 0;
    std::array<int, 4> extraBlocks_{};
    int extraBlocksLeft_ = 0;
    int extraBlockNext_ = 0;
    int retryCount_ = 0;
    int exceptionCode_ = 0;       // of the reply judged last, 0 when it was no exception
    int blocksTransferred_ = 0;
    bool blockSent_ = false;      // a request of the current block has gone out
    bool blockInFlight_ = false;
    bool lineLost_ = false;       // the line broke; the run ends at the next chance
    ExchangeMode lastRunMode_ = emIdle;
    int handlerDepth_ = 0;
    bool stopRequested_ = false;
    ExchangeFailure lastFailure_ = ExchangeFailure::none;
    QString lastFailureText_;
};
