// The window's device section: the exchange engine with its port, the terminal
// check on the same engine, the device actions, what their runs end with (boxes,
// the document, the list, the status line), the restore offers and the question
// of closing while a transfer runs. The window is reached through DeviceWindow,
// so that the logic runs without a main window.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "link/exchange_engine.h"
#include "link/terminal_check.h"
#include "link/write_journal.h"
#include "ui/exchange_boxes.h"

class DocumentCommands;
class QWidget;
struct ComportSettings;

// What the controller needs of the window that shows the document.
class DeviceWindow {
public:
    virtual ~DeviceWindow() = default;
    // The list: the current tab (ElementKind) and its selected row (-1 for none).
    virtual int currentTab() const = 0;
    virtual int selectedRow() const = 0;
    virtual void selectRow(int row) = 0;
    // Refills the list of the current tab and selects row 0.
    virtual void rebuildList() = 0;
    virtual void refreshRow(int kind, int index) = 0;
    virtual void showFingerprint() = 0;
    // Caption, Save, Undo and Redo as the document and the exchange allow.
    virtual void showDocumentState() = 0;
    // A short message in the status line.
    virtual void showStatusMessage(const QString& text) = 0;
    // A transfer began (true) or ended: the stop action and its button.
    virtual void showTransferRunning(bool running) = 0;
    // The engine's progress (progressHidden hides the bar).
    virtual void progressChanged(int position) = 0;
    virtual void appendLog(const QString& line, LogColour colour) = 0;
    // A read of the whole configuration completed.
    virtual void readAllSucceeded() = 0;
    virtual void enableWriteSelected() = 0;
    // The differences a compare or a read-back found, in the compare window.
    virtual void showCompareResult(const CheckResult& result) = 0;
    // A program with errors asks before Write all; true to go on.
    virtual bool confirmWriteWithErrors() = 0;
};

class DeviceController : public QObject {
    Q_OBJECT
public:
    // `image`, `document` and `settings` are the window's and outlive the
    // controller; `transports` makes the port's transport (empty: the system's);
    // `boxOwner` owns the boxes (null: none).
    DeviceController(DeviceWindow& window, ConfigImage& image, DocumentCommands& document, ComportSettings& settings,
                     TransportFactory transports, QWidget* boxOwner);
    ~DeviceController() override;

    // The exchange engine with the port; null once the port is released.
    ExchangeEngine* engine() const { return engine_.get(); }
    // Compare, checked Write all and restore, on the same engine.
    TerminalCheck* terminalCheck() const { return check_.get(); }
    // The device operation in progress; emIdle while none runs.
    ExchangeMode exchangeMode() const;
    // No compare, checked write or restore runs.
    bool checkIdle() const { return check_->isIdle(); }
    // The checks of Write all, as the settings hold them.
    WriteChecks writeChecks() const;

    // The device actions; each is ignored while an exchange runs.
    void readAll();
    // userAction false: asked from a handler of the engine (Write all again), not ignored there.
    void writeAll(bool userAction = true);
    void readSelected();
    void writeSelected();
    void startUnit();
    void stopUnit();
    void resetAll();
    void stopExchange();
    void compare();
    // A repeated command goes to the row selected when it goes out.
    void selectElement(int kind, int row);

    // What a run must tell the user, as boxes: its notice, and its failure with
    // `text` (failureMessage() of the run, or of a chain). plainRun: the run the
    // controller started itself; a read into the document shows what it brought first.
    void showNotice(ExchangeNotice notice);
    void showFailure(const ExchangeResult& run, const QString& text, bool plainRun = false);
    // Write all's question before writing a configuration that counts as empty.
    bool confirmEmptyWrite();
    // Whether the window may close: not while the question is up, and during a
    // transfer only when the user abandons it. What the transfer reports while
    // the question is up is shown after the answer.
    bool confirmClose();
    // Ends an exchange in progress without a message and destroys the port object.
    void releasePort();

    // Where each write is journaled: the per-user journal, and the open plant's.
    QStringList journalPaths() const;
    // The journal beside the open plant (empty: none).
    void setPlantJournal(const QString& path) { plantJournal_ = path; }
    // Before a write: true when the journals (empty: journalPaths()) can take its
    // line, or the user chose to write without (asked once the problem is said).
    bool journalAllowsWrite(const QStringList& paths = {});
    // After a write: its line in the journals (empty: journalPaths()); one that cannot take it is said.
    void journalWrite(const JournalEntry& entry, const QStringList& paths = {});

private:
    ExchangeJob exchangeJob() const;
    // Starts a plain device operation; nothing while an exchange runs.
    // userAction: ignored while one of the engine's handlers runs (its box is up).
    void startExchange(ExchangeMode mode, bool userAction = true);
    void exchangeModeChanged(ExchangeMode mode);
    // plain: a run the controller started itself, not one of the check's.
    void exchangeFinished(const ExchangeResult& result, bool plain);
    // A run's result in the document and the status line; a plain run's (not a
    // chain's) also in the list and the boxes.
    void showExchangeResult(const ExchangeResult& result, bool plain);
    // A read into the document ended: a stopped one leaves it exactly as it was,
    // a failed one keeps what it brought and shows it (list, fingerprint, mark).
    void endDocumentRead(bool success, bool stopped);
    // What a compare, a checked write or a restore found, as the window shows it.
    void checkFinished(const CheckResult& result);
    void offerRestore(const CheckResult& result, const QString& what);
    // A checked Write all that the lost line ended: the mix, and the backup's offer when there is one.
    void showInterruptedWrite(const CheckResult& result);
    // Closing while a transfer runs: true to abandon it.
    bool confirmCloseDuringTransfer();
    // The document's file as the journal names it.
    QString journalFile() const;

    DeviceWindow& window_;
    ConfigImage& image_;
    DocumentCommands& document_;
    ComportSettings& settings_;
    QWidget* boxOwner_;
    // Between the engine and the window; outlives the engine.
    std::unique_ptr<TerminalCheck> check_;
    // Owns the port.
    std::unique_ptr<ExchangeEngine> engine_;
    ConfigImage readBefore_;              // the image when a read began
    ExchangeMode documentRead_ = emIdle;  // the read into the document that runs, or emIdle
    HeldOutcome held_;                    // while the question of closing during a transfer is up
    bool closeQuestionUp_ = false;
    QString plantJournal_;
};
