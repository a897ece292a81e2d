// The main window: the terminal's program as four tabs of rows, and every command
// of the tool through one set of actions shared by the menu, the tool bar and the
// list's context menu.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "ui/document_commands.h"
#include "link/exchange_engine.h"
#include "link/terminal_check.h"
#include "model/config_image.h"
#include "model/element_clipboard.h"
#include "model/passport.h"
#include "ui/deferred.h"
#include "ui/dialogs.h"
#include "ui/exchange_boxes.h"
#include "ui/window_placement.h"

struct ComportSettings;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTabBar;
class QTableWidget;
class QToolBar;
class QToolButton;
class TAboutBox;
class TComForm;
class TCompareForm;
class TComportOptions;
class TCheckForm;
class TCountersForm;
class QTableWidgetItem;
class TReferencesDock;
class TInputsForm;
class TOutputsForm;
class TScanForm;
class TTimersForm;

struct MainFormOptions {
    QStringList arguments;  // the first one names a configuration file to load
    QString settingsPath;   // empty: the settings file beside the executable
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(const MainFormOptions& options = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    ConfigImage& configImage() { return image_; }
    const DocumentState& document() const { return document_.state(); }
    bool configEmpty() const { return document_.state().configEmpty; }
    QString documentName() const { return document_.state().documentName; }
    // The elements' names and notes (the names file beside the document).
    const ElementNames& elementNames() const { return document_.names(); }
    // Gives element (kind, i) a name, as an edit in the list's "Название" column does.
    void setElementName(int kind, int i, const QString& name);
    // The passport of the document as HTML (what Print and Export to PDF lay out).
    QString passportHtmlText() const;
    // Selects element (kind, index) on its tab.
    void goToElement(int kind, int index);

    // The device operation in progress; emIdle while none runs.
    ExchangeMode exchangeMode() const;

    // Port settings, read at start-up and written at close.
    ComportSettings portSettings() const;
    void setPortSettings(const ComportSettings& settings);
    QString settingsPath() const { return settingsPath_; }

    // The list: the current tab (ElementKind) and its selected row (-1 for none).
    int currentTab() const;
    int selectedRow() const;
    void selectRow(int row);
    // Refills the list of the current tab and selects row 0.
    void rebuildList();
    // Recomputes the summary of element `index` of `kind` into its row, when the
    // list shows that kind.
    void refreshRow(int kind, int index);

    // Progress of a whole-configuration transfer (range 0..100; more shows full).
    void showProgress(int position);
    void setProgress(int position);
    void hideProgress();
    // A read of the whole configuration completed: Save on, configEmpty off.
    void readAllSucceeded();
    // A read or write of the whole configuration succeeded: "Записать выбранное" on.
    void enableWriteSelected();

    // One line at the end of the exchange log window.
    void appendLog(const QString& line, LogColour colour);
    // What a run must tell the user, as a box of the main window; `run` is the
    // plain run it came from (a chain's messages come without one).
    void showExchangeMessage(const ExchangeMessage& message, const ExchangeResult* run = nullptr);
    // Write all's question before writing a configuration that counts as empty.
    bool confirmEmptyWrite();

    // The exchange engine with the port; null once the window has closed.
    ExchangeEngine* engine() const { return engine_.get(); }
    // Compare, checked Write all and restore, on the same engine.
    TerminalCheck* terminalCheck() const { return check_.get(); }
    // The checks of Write all, as the menu "&Настройка" sets them.
    WriteChecks writeChecks() const;
    // The document's fingerprint as the status bar shows it.
    QString documentFingerprint() const;

    // Status bar panels: panel 0 takes what panel 1 (50 wide) leaves.
    int statusPanelWidth(int panel) const;

    // Controls, by their designer names.
    QToolBar* ToolBar1 = nullptr;
    QTabBar* TabControl1 = nullptr;
    QTableWidget* ListView1 = nullptr;
    QStatusBar* StatusBar = nullptr;
    QProgressBar* progressBar = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QToolButton* stopButton = nullptr;

    QAction* FileNew1 = nullptr;
    QAction* FileOpen1 = nullptr;
    QAction* FileSave1 = nullptr;
    QAction* FileSaveAs1 = nullptr;
    QAction* FileExit1 = nullptr;
    QAction* EditSetup = nullptr;
    QAction* EditUndo = nullptr;
    QAction* EditRedo = nullptr;
    QAction* EditCut1 = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* EditPaste1 = nullptr;
    QAction* DeviceWrite = nullptr;
    QAction* DeviceRead = nullptr;
    QAction* WriteSelected = nullptr;
    QAction* ReadSelected = nullptr;
    QAction* DeviceStart = nullptr;
    QAction* DeviceStop = nullptr;
    QAction* DeviceResetAll = nullptr;
    QAction* DeviceStopExchange = nullptr;  // Esc and the button beside the progress bar
    QAction* DeviceCompare = nullptr;
    QAction* ViewDataExchange = nullptr;
    QAction* ViewComportOptions = nullptr;
    QAction* HelpContents1 = nullptr;
    QAction* HelpAbout1 = nullptr;
    // Menu items with a caption of their own.
    QAction* mComport = nullptr;    // "&COM port": ViewComportOptions
    QAction* mAssociate = nullptr;  // "Associate .vkf files"
    QAction* FindTerminal = nullptr;  // "&Найти терминал…"
    QAction* mVerifyWrite = nullptr;  // checkable: read back after Write all
    QAction* mBackupWrite = nullptr;  // checkable: backup before Write all
    QAction* mFastExchange = nullptr;  // "&Быстрый обмен", kept in the settings file
    QAction* mExchangeOptions = nullptr;  // "Параметры &обмена…": timeout, repetitions, block
    QAction* EditName = nullptr;        // "&Название" (F2): edits the selected row's name in place
    QAction* CheckProgram = nullptr;    // "&Проверить программу"
    QAction* FilePrint = nullptr;       // "&Печать…" (Ctrl+P): the passport in a print preview
    QAction* FileExportPdf = nullptr;   // "Экспорт в PDF…": the passport as a PDF file

    // Dialogs, each created once and kept until the program ends: the log window
    // at start-up, the others when first used.
    Deferred<TAboutBox> AboutBox;
    TComForm* ComForm = nullptr;
    Deferred<TComportOptions> ComportOptions;
    Deferred<TInputsForm> InputsForm;
    Deferred<TOutputsForm> OutputsForm;
    Deferred<TTimersForm> TimersForm;
    Deferred<TCountersForm> CountersForm;
    Deferred<TScanForm> ScanForm;
    Deferred<TCompareForm> CompareForm;
    TReferencesDock* ReferencesDock = nullptr;  // "Ссылки", under "&Вид"
    Deferred<TCheckForm> CheckForm;

public slots:
    void FileNew1Execute();
    void FileOpen1Execute();
    void FileSave1Execute();
    void FileSaveAs1Execute();
    void FileExit1Execute();
    void EditSetupExecute();
    void EditCut1Execute();
    void EditCopy1Execute();
    void EditPaste1Execute();
    void EditUndoExecute();
    void EditRedoExecute();
    void DeviceReadExecute();
    void DeviceWriteExecute();
    void ReadSelectedExecute();
    void WriteSelectedExecute();
    void DeviceStartExecute();
    void DeviceStopExecute();
    void DeviceResetAllExecute();
    void DeviceStopExchangeExecute();
    void DeviceCompareExecute();
    void ViewDataExchangeExecute();
    void ViewComportOptionsExecute();
    void mAssociateClick();
    // Refused while an exchange runs; a speed and number taken from the scan
    // become the port settings (and the port dialog's controls).
    void FindTerminalExecute();
    // Files handed over by a later start of the program: the window comes up and
    // opens the first one, with the unsaved-changes question.
    void openHandedFiles(const QStringList& files);
    void HelpContents1Execute();
    void HelpAbout1Execute();
    void EditNameExecute();
    void CheckProgramExecute();
    void FilePrintExecute();
    void FileExportPdfExecute();
    void TabControl1Change();
    void StatusBarResize();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void createTableActions();
    void createSettingsActions();
    void createMenus();
    void createToolBar();
    void createClientArea();
    void createStatusBar();
    void createDialogs();
    void fitColumns();
    // Row `index` of `kind` shows the element's summary and name; false when the list does not show it.
    bool fillRow(int kind, int index);
    // The selected row; row 0 is selected first when none is.
    int chooseRow();
    // Ends an exchange in progress without a message and destroys the port object.
    void releasePort();
    void showDocumentState();
    void exchangeModeChanged(ExchangeMode mode);
    // plain: a run the window started itself, not one of the check's.
    void exchangeFinished(const ExchangeResult& result, bool plain);
    // A run's result in the document and the status bar; a plain run's (not a
    // chain's) also in the list and the boxes.
    void showExchangeResult(const ExchangeResult& result, bool plain);
    // What the engine acts on now: the settings, the current tab and its selected row.
    ExchangeJob exchangeJob();
    // Starts a plain device operation; nothing while an exchange runs.
    // userAction: ignored while one of the engine's handlers runs (its box is up).
    void startExchange(ExchangeMode mode, bool userAction = true);
    // Write all, with its questions and checks.
    void writeAll(bool userAction);
    void progressChanged(int position);
    // The image changed from `before` by an edit of the current tab's row.
    void rowEdited(const ConfigImage& before, const ElementNames& namesBefore, int row);
    void showFingerprint();
    // No compare, checked write or restore runs.
    bool checkIdle() const { return !check_ || check_->isIdle(); }
    // What a compare, a checked write or a restore found, as the window shows it.
    void checkFinished(const CheckResult& result);
    void offerRestore(const CheckResult& result, const QString& what);
    // A checked Write all that the lost line ended: the mix, and the backup's offer when there is one.
    void showInterruptedWrite(const CheckResult& result);
    // Closing while a transfer runs: true to abandon it. The transfer's outcome,
    // when it ends meanwhile, is shown after the answer.
    bool confirmCloseDuringTransfer();
    // A read into the document ended: a stopped one leaves it exactly as it was,
    // a failed one keeps what it brought and shows it (list, fingerprint, mark).
    void endDocumentRead(bool success, bool stopped);
    // Names, references, the program check and the passport in the window.
    void createProgramViews();
    void nameEdited(QTableWidgetItem* item);
    // Ends an edit of a name in the list, keeping what was typed; false when none was open.
    bool endNameEdit();
    // The "Название" column shows when some element has a name.
    void showNameColumn();
    void updateReferences();
    // A program with errors asks before Write all; true to go on.
    bool confirmWriteWithErrors();

    QtDialogService ownDialogs_;
    bool dialogsInstalled_ = false;
    ConfigImage image_;
    ElementClipboard clipboard_;
    DocumentCommands document_;
    std::unique_ptr<ComportSettings> portSettings_;
    QString settingsPath_;
    // Between the engine and this window; outlives the engine.
    std::unique_ptr<TerminalCheck> check_;
    // Created after the settings are read; owns the port.
    std::unique_ptr<ExchangeEngine> engine_;
    QLabel* statusPanel1_ = nullptr;
    ConfigImage readBefore_;  // the image when a read began
    ExchangeMode documentRead_ = emIdle;  // the read into the document that runs, or emIdle
    HeldOutcome held_;  // while the question of closing during a transfer is up
    bool closeQuestionUp_ = false;
    // Where the document was read from, for the passport; none after New and Open.
    std::optional<PassportTerminal> readFrom_;
};
