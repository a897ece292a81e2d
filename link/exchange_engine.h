// The exchange engine: runs one device operation as a sequence of Modbus
// transactions paced by TimerSend (20 ms) and TimerGet (100 ms), with up to three
// repetitions of a failed request. It owns the exchange state, the receive buffer
// and the serial port; everything else it asks of its host (the main window, the
// command-line front end, or a test).
#pragma once

#include "link/comport.h"
#include "link/comport_options.h"
#include "link/modbus.h"
#include "ui/dialogs.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>

class ConfigImage;
class QWidget;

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

// What a selected transfer moves: a first window, then up to four 8-register blocks.
struct SelectedRange {
    int blockIndex = 0;
    int registerCount = 0;
    std::array<int, 4> extraBlocks{};
    int extraBlocksLeft = 0;
    int extraBlockNext = 0;
    bool operator==(const SelectedRange&) const = default;
};

// The range of element `row` (0-based) on tab `tab` (ElementKind). A row outside
// its tab is taken as row 0.
SelectedRange computeSelectedRange(int tab, int row);

// The command word of Start, Stop and Reset all: low byte tab * 10 + mode (91 for
// Reset all), high byte the row, both taken to 8 bits.
uint16_t commandWord(int tab, int row, ExchangeMode mode);

// Progress after `blockIndex` blocks of a full transfer: 2, 5, 7, 10, ... 102.
int progressOf(int blockIndex);

// After a try that ended without a valid reply (and after a valid reply that
// needed repetitions, whose earlier tries may still be answered), the next
// request waits until lateReplyHorizonMs have passed since the last request and
// the line has been quiet for lineQuietMs, so that a late reply is never taken
// for a later request. settleLimitMs bounds the wait on a line that never goes quiet.
constexpr int lateReplyHorizonMs = 500;
constexpr int lineQuietMs = 50;
constexpr int settleLimitMs = 3000;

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

    // Owner of the engine's boxes ("owned by the main window"); nullptr for none.
    virtual QWidget* boxOwner() { return nullptr; }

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
    // runs (or while a box of the engine is up); each opens the port and starts
    // the timers; the engine ends the run and closes the port.
    void deviceRead();      // DeviceReadExecute
    void deviceWrite();     // DeviceWriteExecute (asks first when configEmpty)
    void readSelected();    // ReadSelectedExecute
    void writeSelected();   // WriteSelectedExecute
    void deviceStart();     // DeviceStartExecute
    void deviceStop();      // DeviceStopExecute
    void deviceResetAll();  // DeviceResetAllExecute

    // Opens the configured port; on failure shows the "Can not open port." box
    // and logs the reason. An index outside its table fails the same way.
    bool openPort();

    ExchangeMode exchangeMode() const { return exchangeMode_; }
    bool isIdle() const { return exchangeMode_ == emIdle; }
    bool inHandler() const { return handlerDepth_ > 0; }

    int blockIndex() const { return blockIndex_; }
    int registerCount() const { return registerCount_; }
    int retryCount() const { return retryCount_; }
    const ReceiveBuffer& receiveBuffer() const { return rx_; }
    TComPort& comPort() { return port_; }

    QTimer TimerSend;  // 20 ms
    QTimer TimerGet;   // 100 ms

    // The timer handlers and the byte handler; public for tests.
    void TimerSendTimer();
    void TimerGetTimer();
    void byteReceived(quint8 byte);

signals:
    // Emitted when a run ends (exchangeMode back at emIdle), after its boxes.
    void exchangeFinished(ExchangeMode mode, bool success);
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
    void actOnValidReply();
    void finishAll(ExchangeMode mode);
    void fail(bool dataLoss);
    void showBox(const QString& text, const QString& caption, BoxIcon icon);
    bool checkAddress();
    bool lineSettled() const;
    void startSettle();

    QElapsedTimer lineClock_;  // time base of the three marks below
    qint64 lastRequestMs_ = 0;
    qint64 lastByteMs_ = 0;
    qint64 settleStartMs_ = 0;
    bool settle_ = false;       // the next request waits for the line to settle
    ExpectedReply expected_;    // what the current request must be answered with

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
    int handlerDepth_ = 0;
};
