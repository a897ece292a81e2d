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
#include "link/write_journal.h"
#include "model/config_image.h"
#include "model/element_clipboard.h"
#include "model/passport.h"
#include "ui/deferred.h"
#include "ui/device_controller.h"
#include "ui/dialogs.h"
#include "ui/exchange_boxes.h"
#include "simport/sim_transport.h"
#include "ui/window_placement.h"

struct ComportSettings;
class DialogFolder;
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
class TJournalForm;
class TPlantForm;

struct MainFormOptions {
    QStringList arguments;  // the first one names a configuration file to load
    QString settingsPath;   // empty: the settings file beside the executable
};

class TMainForm : public QMainWindow, private DeviceWindow {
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
    int currentTab() const override;
    int selectedRow() const override;
    void selectRow(int row) override;
    // Refills the list of the current tab and selects row 0.
    void rebuildList() override;
    // Recomputes the summary of element `index` of `kind` into its row, when the
    // list shows that kind.
    void refreshRow(int kind, int index) override;

    // Progress of a whole-configuration transfer (range 0..100; more shows full).
    void showProgress(int position);
    void setProgress(int position);
    void hideProgress();
    // A read of the whole configuration completed: Save on, configEmpty off.
    void readAllSucceeded() override;
    // A read or write of the whole configuration succeeded: "Записать выбранное" on.
    void enableWriteSelected() override;

    // One line at the end of the exchange log window.
    void appendLog(const QString& line, LogColour colour) override;
    // What a run must tell the user, as boxes of the main window: a notice, a failure.
    void showNotice(ExchangeNotice notice);
    void showFailure(const ExchangeResult& run);
    // Write all's question before writing a configuration that counts as empty.
    bool confirmEmptyWrite();

    // What makes the transport of every port the window opens: the simulated
    // terminal under --simulate, else the system's.
    TransportFactory transports() const { return programTransports(); }
    // The exchange engine with the port; null once the window has closed.
    ExchangeEngine* engine() const;
    // Compare, checked Write all and restore, on the same engine.
    TerminalCheck* terminalCheck() const;
    // The checks of Write all, as the menu "&Настройка" sets them.
    WriteChecks writeChecks() const;
    // The document's fingerprint as the status bar shows it.
    QString documentFingerprint() const;
    // Where each write is journaled: the per-user journal, and the open plant's.
    QStringList journalPaths() const;
    // The journal beside the open plant (empty: none).
    void setPlantJournal(const QString& path);
    // Before a write: true when the journals can take its line, or the user
    // chose to write without (asked once the problem is said).
    bool journalAllowsWrite(const QStringList& paths = {});
    // After a write: its line in the journals (empty: journalPaths()); one that cannot take it is said.
    void journalWrite(const JournalEntry& entry, const QStringList& paths = {});

    // Status bar panels: panel 0 takes what panel 1 (50 wide, more when the fingerprint needs it) leaves.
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
    QAction* CheckProgram = nullptr;    // "Проверить про&грамму"
    QAction* FilePrint = nullptr;       // "&Печать…" (Ctrl+P): the passport in a print preview
    QAction* FileExportPdf = nullptr;   // "Экспорт в PDF…": the passport as a PDF file
    QAction* FileOpenPlant = nullptr;   // "Открыть участок…": a plant file in the plant window
    QMenu* RecentPlantsMenu = nullptr;  // "Недавние участки"
    QAction* FileJournal = nullptr;     // "Журнал записей": the per-user journal of writes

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
    Deferred<TPlantForm> PlantForm;  // the plant window
    Deferred<TJournalForm> JournalForm;  // "Журнал записей" of the per-user journal

    // Opens a plant file in the plant window and puts it first among the recent plants.
    bool openPlant(const QString& path);
    // The recent plant files, the latest first (kept beside the settings file, NAME.plants).
    QStringList recentPlants() const;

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
    void FileOpenPlantExecute();
    void FileJournalExecute();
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
    void showDocumentState() override;
    void showTransferRunning(bool running) override;
    void showStatusMessage(const QString& text) override;
    void showCompareResult(const CheckResult& result) override;
    void progressChanged(int position) override;
    // The image changed from `before` by an edit of the current tab's row.
    void rowEdited(const ConfigImage& before, const ElementNames& namesBefore, int row);
    void showFingerprint() override;
    // Names, references, the program check and the passport in the window.
    void createProgramViews();
    // "Открыть участок…" and the recent plants in the menu file.
    void createPlantViews(QMenu* file);
    void fillRecentPlants();
    QString recentPlantsPath() const;
    void nameEdited(QTableWidgetItem* item);
    // Ends an edit of a name in the list, keeping what was typed; false when none was open.
    bool endNameEdit();
    // The "Название" column shows when some element has a name.
    void showNameColumn();
    void updateReferences();
    // A program with errors asks before Write all; true to go on.
    bool confirmWriteWithErrors() override;

    QtDialogService ownDialogs_;
    bool dialogsInstalled_ = false;
    ConfigImage image_;
    ElementClipboard clipboard_;
    DocumentCommands document_;
    std::unique_ptr<ComportSettings> portSettings_;
    QString settingsPath_;
    // Where the file dialogs of a document without a file start.
    std::unique_ptr<DialogFolder> dialogFolder_;
    QLabel* statusPanel1_ = nullptr;
    // Where the document came from, for the passport: the terminal of the last Read all and
    // what it brought, or the file opened; neither after New.
    std::optional<PassportTerminal> readFrom_;
    ConfigImage readImage_;
    QString openedFrom_;
    void documentOpened(const QString& file);
    // Created after the settings are read; owns the engine and the port.
    std::unique_ptr<DeviceController> device_;
};
