/*
 * Builds the main window and joins its parts around one program image, image_, which the document,
 * the device controller, the element editors and the table all work with. The constructor makes
 * the actions first, then the menus and bars that show them, then reads the settings and creates
 * the controller and the dialogs. An edit copies the image, lets an editor or the clipboard change
 * it, refreshes the row and hands the copy to document_ for undo. Device commands go to device_,
 * which reports back through the window's progress, log and status methods. Closing asks about a
 * transfer and unsaved work, then writes the settings.
 */
#include "ui/main_form.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "files/file_save.h"
#include "link/comport.h"
#include "link/port_list.h"
#include "link/settings_file.h"
#include "simport/sim_transport.h"
#include "link/file_path.h"
#include "model/fingerprint.h"
#include "model/program_check.h"
#include "model/summaries.h"
#include "ui/about_form.h"
#include "ui/action_tips.h"
#include "ui/check_form.h"
#include "ui/dialog_folder.h"
#include "ui/passport_print.h"
#include "ui/references_dock.h"
#include "ui/communication_data.h"
#include "ui/compare_form.h"
#include "ui/device_controller.h"
#include "ui/comport_options_dialog.h"
#include "ui/scan_dialog.h"
#include "ui/edit_counters.h"
#include "ui/exchange_options_dialog.h"
#include "ui/edit_inputs.h"
#include "ui/edit_outputs.h"
#include "ui/edit_timers.h"
#include "ui/exchange_boxes.h"
#include "ui/picture.h"
#include "ui/file_association.h"

// Stands outside the unnamed namespace on purpose: Q_INIT_RESOURCE declares an external function,
// and inside a namespace that declaration would name a different function and fail to link.
static void initMainResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// The two-string form of arg fills both markers in one pass, so a path that itself contains "%2"
// is not mistaken for the place of the reason.
QString settingsNotWrittenText(const QString& path, const QString& reason)
{
    return QStringLiteral("Не удалось записать файл \"%1\": %2.").arg(QDir::toNativeSeparators(path), reason);
}

// The least width of the fingerprint panel; statusPanelWidth widens it when eight digits in the
// actual font need more.
constexpr int statusPanel1Width = 50;
// The minimum has three uses: the lower bound of the number column, the header's smallest section
// size, and the least width that fitColumns leaves for the value column.
constexpr int numberColumnMin = 20;
constexpr int numberColumnMax = 56;
// "Название": the third column of the table, shown second, hidden while no element has a name.
constexpr int nameColumn = 2;
// Because the name column is never narrower than this while shown, fitColumns can use a width of 0
// to mean that it is hidden.
constexpr int nameColumnMin = 60;
constexpr int nameColumnMax = 220;
constexpr int tooltipTime = 10000;
constexpr int statusMessageMs = 5000;

// Index 6, for example, asks picture() for "images/6". The numbers are those in the action table
// and do not follow the order of its rows.
QIcon actionImage(int index)
{
    return picture(QStringLiteral("images/%1").arg(index));
}

// "Short|Long": the tooltip before the bar, the status tip after it.
void setHint(QAction* action, const QString& hint)
{
    // For "Open|Open a file" the bar is at 4, giving "Open" and "Open a file". Without a bar
    // indexOf gives -1: left(-1) and mid(0) both return the whole text, so it serves as both tips.
    const int bar = hint.indexOf(u'|');
    action->setToolTip(hint.left(bar));
    action->setStatusTip(hint.mid(bar + 1));
}

// Qt takes the first of these families that is installed. The size is set in pixels, so the text
// height does not follow the point size of the base font.
QFont listFont(const QFont& base, int pixelHeight)
{
    QFont font = base;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Segoe UI"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace

// The order of the steps matters. Menus, tool bar and stop button take actions that must exist
// already, and createMenus also dereferences ReferencesDock. The settings must be read before the
// controller and the dialogs are given them, and the controller must exist before a selection in
// the list can call it.
TMainForm::TMainForm(const MainFormOptions& options, QWidget* parent)
    : QMainWindow(parent), document_(image_, this), portSettings_(std::make_unique<ComportSettings>())
{
    initMainResources();
    // Boxes and file dialogs are the real ones unless a test answers them.
    if (dynamic_cast<QtDialogService*>(&dialogs())) {
        // Done only when the installed service is the standard kind. A test's own service fails
        // the cast and stays in place, and dialogsInstalled_ stays false so that the destructor
        // leaves it alone too.
        setDialogs(&ownDialogs_);
        dialogsInstalled_ = true;
    }

    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(mainCaption);
    setWindowIcon(picture(QStringLiteral("icons/app")));
    setMinimumSize(400, 200);

    // createSettingsActions, called from here, copies from the table's actions, and all the
    // builders below rely on the pointers this fills in.
    createActions();
    createProgramViews();
    createMenus();
    createToolBar();
    createClientArea();
    createStatusBar();

    // Settings before the port object; the port stays closed until an operation.
    settingsPath_ =
        options.settingsPath.isEmpty() ? settingsFile(QCoreApplication::applicationFilePath()) : options.settingsPath;
    *portSettings_ = readSettings(settingsPath_);
    dialogFolder_ = std::make_unique<DialogFolder>(dialogFolderStoreFor(settingsPath_));
    // document_ gets a plain pointer; the window keeps the ownership, so the folder object must
    // not be replaced without telling document_.
    document_.setDialogFolder(dialogFolder_.get());
    // Setting the mark may fire toggled, which writes the same value back into the settings. The
    // two marks set below the controller work the same way.
    mFastExchange->setChecked(portSettings_->pacing.fast);
    device_ = std::make_unique<DeviceController>(static_cast<DeviceWindow&>(*this), image_, document_, *portSettings_,
                                                 transports(), this);
    // Connected only now because the slot uses device_ without a check. From here on each change
    // of selection, including those made by rebuildList, tells the controller which element its
    // commands are about.
    connect(ListView1, &QTableWidget::itemSelectionChanged, this, [this] {
        device_->selectElement(currentTab(), selectedRow());
        updateReferences();
    });
    mVerifyWrite->setChecked(portSettings_->verifyWrite);
    mBackupWrite->setChecked(portSettings_->backupWrite);

    for (QWidget* w : {static_cast<QWidget*>(ListView1), static_cast<QWidget*>(TabControl1)})
        w->setToolTipDuration(tooltipTime);
    // The tool bar makes its own button widgets, and a tooltip's duration belongs to the widget,
    // not to the action. widgetForAction may give null, hence the test.
    for (QAction* action : ToolBar1->actions()) {
        if (QWidget* button = ToolBar1->widgetForAction(action))
            button->setToolTipDuration(tooltipTime);
    }

    // A true result must mean that the list has at least one entry, since constFirst on an empty
    // list is undefined.
    if (document_.loadStartupFile(options.arguments))
        openedFrom_ = options.arguments.constFirst();
    showDocumentState();
    TabControl1->setCurrentIndex(ekInput);
    // Called directly because setCurrentIndex emits nothing when that tab is already the current
    // one, and the list would then stay empty.
    rebuildList();

    progressBar->setValue(0);
    progressBar->hide();

    // Comes before the address check below: appendLog drops its line while ComForm does not exist.
    createDialogs();
    // An unusable address is only reported in the log; the stored value stays as it was read.
    if (!isTerminalAddress(portSettings_->deviceAddress))
        appendLog(QDir::toNativeSeparators(settingsPath_) + QStringLiteral(": ") +
                      terminalAddressError(portSettings_->deviceAddress),
                  LogColour::none);

    // The designed place, moved (and shrunk) as needed to lie whole on its screen.
    resize(670, 500 + menuBar()->sizeHint().height());
    move(197, 111);
    ScreenFit::keep(this);
    ScreenFit::fit(this);
    // The list gets the keys from the start, so Enter and Space reach the editor through
    // eventFilter without a click first.
    ListView1->setFocus();
}

TMainForm::~TMainForm()
{
    device_.reset();  // releases the port while the window's dialogs are still installed
    // The installed service points at a member that is about to be destroyed, so it has to be
    // taken out here. The second test spares a service that someone installed after this window's
    // own.
    if (dialogsInstalled_ && &dialogs() == &ownDialogs_)
        setDialogs(nullptr);
}

// The table comes first because mComport copies its icon and tips from ViewComportOptions and is
// connected to it. applyActionTips runs last, when both groups exist.
void TMainForm::createActions()
{
    createTableActions();
    createSettingsActions();
    applyActionTips(this);
}

// The actions of the menus and the tool bar, one row each.
void TMainForm::createTableActions()
{
    struct ActionRow {
        // Address of the window's pointer member; the loop below stores the new action through it,
        // so the member is unset until its row has been handled.
        QAction** action;
        const char* name;
        const char* category;
        QString caption;
        QString hint;
        int image;  // -1: none
        QKeySequence shortcut;
        void (TMainForm::*handler)();
    };
    // A new command needs a member for the action, a handler without parameters and a row here; a
    // place in a menu or the tool bar is given separately. Key_T and Key_R carry no modifier, so
    // they act on a bare key press in the window, while a focused line edit claims such keys for
    // typing.
    const ActionRow rows[] = {
        {&FileNew1, "FileNew1", "File", QStringLiteral("&Новый"), QStringLiteral("New|Create a new file"), 6,
         QKeySequence(Qt::CTRL | Qt::Key_N), &TMainForm::FileNew1Execute},
        {&FileOpen1, "FileOpen1", "File", QStringLiteral("&Открыть"), QStringLiteral("Open|Open a file"), 7,
         QKeySequence(Qt::CTRL | Qt::Key_O), &TMainForm::FileOpen1Execute},
        {&FileSave1, "FileSave1", "File", QStringLiteral("&Сохранить"), QStringLiteral("Save|Save current file"), 8,
         QKeySequence(Qt::CTRL | Qt::Key_S), &TMainForm::FileSave1Execute},
        {&FileSaveAs1, "FileSaveAs1", "File", QStringLiteral("Сохранить &как..."),
         QStringLiteral("Save As|Save current file with different name"), -1, QKeySequence(),
         &TMainForm::FileSaveAs1Execute},
        {&FileExit1, "FileExit1", "File", QStringLiteral("Вы&ход"), QStringLiteral("Exit|Exit application"), -1,
         QKeySequence(), &TMainForm::FileExit1Execute},
        {&EditSetup, "EditSetup", "Edit", QStringLiteral("&Редактировать"),
         QStringLiteral("Setup|Setup current string"), 9, QKeySequence(), &TMainForm::EditSetupExecute},
        {&EditCut1, "EditCut1", "Edit", QStringLiteral("Вы&резать"),
         QStringLiteral("Cut|Cuts the selection and puts it on the Clipboard"), 2, QKeySequence(Qt::CTRL | Qt::Key_X),
         &TMainForm::EditCut1Execute},
        {&EditCopy1, "EditCopy1", "Edit", QStringLiteral("&Копировать"),
         QStringLiteral("Copy|Copies the selection and puts it on the Clipboard"), 0,
         QKeySequence(Qt::CTRL | Qt::Key_C), &TMainForm::EditCopy1Execute},
        {&EditPaste1, "EditPaste1", "Edit", QStringLiteral("&Вставить"),
         QStringLiteral("Paste|Inserts Clipboard contents"), 1, QKeySequence(Qt::CTRL | Qt::Key_V),
         &TMainForm::EditPaste1Execute},
        {&DeviceWrite, "DeviceWrite", "Device", QStringLiteral("&Записать все"),
         QStringLiteral("Write|Write file to device"), 11, QKeySequence(Qt::Key_F12), &TMainForm::DeviceWriteExecute},
        {&DeviceRead, "DeviceRead", "Device", QStringLiteral("&Прочитать все"),
         QStringLiteral("Read|Read file from device"), 10, QKeySequence(Qt::CTRL | Qt::Key_R),
         &TMainForm::DeviceReadExecute},
        {&WriteSelected, "WriteSelected", "Device", QStringLiteral("&Записать выбранное"),
         QStringLiteral("Write|Write selected data to device"), 11, QKeySequence(Qt::Key_T),
         &TMainForm::WriteSelectedExecute},
        {&ReadSelected, "ReadSelected", "Device", QStringLiteral("&Прочитать выбранное"),
         QStringLiteral("Read|Read selected data from device"), 10, QKeySequence(Qt::Key_R),
         &TMainForm::ReadSelectedExecute},
        {&DeviceStart, "DeviceStart", "Device", QStringLiteral("Ст&арт"),
         QStringLiteral("Start|Start corresponding unit"), 14, QKeySequence(), &TMainForm::DeviceStartExecute},
        {&DeviceStop, "DeviceStop", "Device", QStringLiteral("Ст&оп"), QStringLiteral("Stop|Stop corresponding unit"),
         15, QKeySequence(), &TMainForm::DeviceStopExecute},
        {&DeviceResetAll, "DeviceResetAll", "Device", QStringLiteral("Общий &сброс"),
         QStringLiteral("Reset all|Reset all inputs, outputs, timers and counters of device"), 16, QKeySequence(),
         &TMainForm::DeviceResetAllExecute},
        {&DeviceCompare, "DeviceCompare", "Device", QStringLiteral("Сра&внить с терминалом"),
         QStringLiteral("Compare|Compare file with device"), -1, QKeySequence(), &TMainForm::DeviceCompareExecute},
        {&ViewDataExchange, "ViewDataExchange", "View", QStringLiteral("Обмен &данными"),
         QStringLiteral("Communication data|View data exchange between computer and device"), 19, QKeySequence(),
         &TMainForm::ViewDataExchangeExecute},
        {&ViewComportOptions, "ViewComportOptions", "View", QStringLiteral("&Настройка порта"),
         QStringLiteral("COM port options|View COM port options"), 17, QKeySequence(),
         &TMainForm::ViewComportOptionsExecute},
        {&HelpContents1, "HelpContents1", "Help", QStringLiteral("&Помощь"), QStringLiteral("Help|Help Contents"), 13,
         QKeySequence(), &TMainForm::HelpContents1Execute},
        {&HelpAbout1, "HelpAbout1", "Help", QStringLiteral("&О программе..."),
         QStringLiteral("About|Displays program information, version number, and copyright"), 12, QKeySequence(),
         &TMainForm::HelpAbout1Execute},
        {&EditUndo, "EditUndo", "Edit", QStringLiteral("&Отменить"), QStringLiteral("Undo|Undoes the last change"), -1,
         QKeySequence(Qt::CTRL | Qt::Key_Z), &TMainForm::EditUndoExecute},
        {&EditRedo, "EditRedo", "Edit", QStringLiteral("&Повторить"),
         QStringLiteral("Redo|Redoes the last undone change"), -1, QKeySequence(Qt::CTRL | Qt::Key_Y),
         &TMainForm::EditRedoExecute},
        {&DeviceStopExchange, "DeviceStopExchange", "Device", QStringLiteral("Прервать о&бмен"),
         QStringLiteral("Stop exchange|Stops the running transfer between two requests"), 15,
         QKeySequence(Qt::Key_Escape), &TMainForm::DeviceStopExchangeExecute},
    };
    for (const ActionRow& row : rows) {
        auto* action = new QAction(row.caption, this);
        action->setObjectName(QString::fromLatin1(row.name));
        action->setProperty("category", QString::fromLatin1(row.category));
        setHint(action, row.hint);
        // An index of 0 is a real picture, used by EditCopy1, so only negative values mean none.
        if (row.image >= 0) {
            action->setIcon(actionImage(row.image));
            action->setProperty("imageIndex", row.image);
        }
        if (!row.shortcut.isEmpty())
            action->setShortcut(row.shortcut);
        // triggered carries a checked flag; the handlers take no parameters and Qt drops it.
        connect(action, &QAction::triggered, this, row.handler);
        addAction(action);  // short-cuts work wherever the focus is in the window
        *row.action = action;
    }
    // The Edit menu's item carries Enter; in the list Enter and Space open the editor as well.
    EditSetup->setShortcuts({QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)});
    // Off until enableWriteSelected is called, which the window offers for the moment when a
    // selected write makes sense to the caller.
    WriteSelected->setEnabled(false);
    // setShortcuts replaces the single key from the table. Ctrl+Y stays first because Qt shows the
    // first key of the list in the menu.
    EditRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // Nothing can be undone and no transfer runs at this point. showDocumentState later switches
    // undo and redo, and showTransferRunning the stop action.
    EditUndo->setEnabled(false);
    EditRedo->setEnabled(false);
    DeviceStopExchange->setEnabled(false);
}

// The port's and the exchange's settings under "&Настройка".
void TMainForm::createSettingsActions()
{
    // A second action only to have another caption in the menu. It triggers ViewComportOptions
    // instead of having its own handler, and follows its enabled state, because triggering a
    // disabled action does nothing and the menu item would look dead.
    mComport = new QAction(ViewComportOptions->icon(), QStringLiteral("&COM port"), this);
    mComport->setObjectName(QStringLiteral("mComport"));
    mComport->setToolTip(ViewComportOptions->toolTip());
    mComport->setStatusTip(ViewComportOptions->statusTip());
    connect(mComport, &QAction::triggered, ViewComportOptions, &QAction::trigger);
    connect(ViewComportOptions, &QAction::enabledChanged, mComport, &QAction::setEnabled);

    FindTerminal = new QAction(QStringLiteral("&Найти терминал…"), this);
    FindTerminal->setObjectName(QStringLiteral("FindTerminal"));
    FindTerminal->setStatusTip(QStringLiteral("Find the terminals that answer on the port, their speed and number"));
    connect(FindTerminal, &QAction::triggered, this, &TMainForm::FindTerminalExecute);

    mFastExchange = new QAction(QStringLiteral("&Быстрый обмен"), this);
    mFastExchange->setObjectName(QStringLiteral("mFastExchange"));
    mFastExchange->setCheckable(true);
    mFastExchange->setToolTip(QStringLiteral("Fast exchange"));
    mFastExchange->setStatusTip(
        QStringLiteral("Judge a reply as soon as it is whole and send the next request after the inter-frame gap"));
    // toggled, unlike triggered, also fires when code calls setChecked, so the setting follows the
    // mark whichever way it changes.
    connect(mFastExchange, &QAction::toggled, this, [this](bool on) { portSettings_->pacing.fast = on; });
    mExchangeOptions = new QAction(QStringLiteral("Параметры &обмена…"), this);
    mExchangeOptions->setObjectName(QStringLiteral("mExchangeOptions"));
    mExchangeOptions->setToolTip(QStringLiteral("Exchange options"));
    mExchangeOptions->setStatusTip(QStringLiteral(
        "Response timeout, repetitions, registers per request, pause between requests, adapter echo, RS-485 direction"));
    connect(mExchangeOptions, &QAction::triggered, this, [this] {
        if (exchangeMode() != emIdle)
            return;  // the run in progress keeps the pacing it started with
        // The dialog lives on the stack for this one showing, unlike the reused ones of
        // createDialogs, and works on the window's own settings object.
        TExchangeOptions dialog(this);
        dialog.execute(*portSettings_);
    });

    mAssociate = new QAction(QStringLiteral("Associate .vkf files"), this);
    mAssociate->setObjectName(QStringLiteral("mAssociate"));
    connect(mAssociate, &QAction::triggered, this, &TMainForm::mAssociateClick);

    // Checks around Write all, kept in the settings file.
    mVerifyWrite = new QAction(QStringLiteral("Проверять &запись"), this);
    mVerifyWrite->setObjectName(QStringLiteral("mVerifyWrite"));
    mVerifyWrite->setCheckable(true);
    mVerifyWrite->setStatusTip(QStringLiteral("Read the program back after writing and compare"));
    // Changes the settings in memory only; closeEvent writes them to the file.
    connect(mVerifyWrite, &QAction::toggled, this, [this](bool on) { portSettings_->verifyWrite = on; });
    mBackupWrite = new QAction(QStringLiteral("&Резервная копия перед записью"), this);
    mBackupWrite->setObjectName(QStringLiteral("mBackupWrite"));
    mBackupWrite->setCheckable(true);
    mBackupWrite->setStatusTip(QStringLiteral("Keep the device's program in a file before writing"));
    connect(mBackupWrite, &QAction::toggled, this, [this](bool on) { portSettings_->backupWrite = on; });
}

// All actions listed here must exist before this runs. The same action objects appear in the menu
// bar, the context menu and the tool bar, so enabling or disabling one shows everywhere at once.
void TMainForm::createMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto addMenu = [bar](const QString& title, const QString& hint) {
        QMenu* menu = bar->addMenu(title);
        // A menu's own hint belongs to the action that represents it in the bar; QMenu itself has
        // no status tip that the bar would show on hovering.
        menu->menuAction()->setStatusTip(hint);
        menu->setToolTipsVisible(false);
        return menu;
    };

    QMenu* file = addMenu(QStringLiteral("&Файл"), QStringLiteral("File related commands"));
    file->addActions({FileNew1, FileOpen1, FileSave1, FileSaveAs1});
    // Called in the middle of filling the File menu, so items it appends stand between "Save as"
    // and the separator that follows.
    createPlantViews(file);
    file->addSeparator();
    file->addActions({FilePrint, FileExportPdf});
    file->addSeparator();
    file->addAction(FileExit1);

    QMenu* edit = addMenu(QStringLiteral("&Правка"), QStringLiteral("Edit commands"));
    edit->addActions({EditUndo, EditRedo});
    edit->addSeparator();
    edit->addActions({EditSetup, EditName});
    edit->addSeparator();
    edit->addActions({EditCut1, EditCopy1, EditPaste1});
    edit->addSeparator();
    edit->addAction(CheckProgram);

    QMenu* device = addMenu(QStringLiteral("&Терминал"), QString());
    device->addActions({DeviceWrite, DeviceRead, DeviceCompare});
    device->addSeparator();
    device->addActions({WriteSelected, ReadSelected});
    device->addSeparator();
    device->addActions({DeviceStart, DeviceStop, DeviceResetAll});
    device->addSeparator();
    device->addAction(FindTerminal);
    device->addAction(DeviceStopExchange);

    QMenu* setup = addMenu(QStringLiteral("&Настройка"), QString());
    setup->addActions({ViewDataExchange, mComport, mFastExchange, mExchangeOptions, mAssociate});
    setup->addSeparator();
    setup->addActions({mVerifyWrite, mBackupWrite});

    QMenu* view = addMenu(QStringLiteral("&Вид"), QString());
    // Qt keeps this action's mark in step with the dock, also when the user closes the dock by its
    // own button.
    view->addAction(ReferencesDock->toggleViewAction());

    QMenu* help = addMenu(QStringLiteral("&Справка"), QStringLiteral("Help topics"));
    help->addActions({HelpContents1, HelpAbout1});

    // Window keys outside the menus: Ctrl+Tab and Ctrl+PgDn to the next tab, with Shift or
    // PgUp back (both wrap); F10 opens the first menu.
    const auto addKeys = [this](const QList<QKeySequence>& keys, const auto& slot) {
        // One QShortcut per key, each owned by the window, so they live as long as it does.
        for (const QKeySequence& key : keys)
            connect(new QShortcut(key, this), &QShortcut::activated, this, slot);
    };
    const auto stepTab = [this](int step) {
        const int count = TabControl1->count();
        // Adding count keeps the left side of % from going negative. With four tabs, a step of -1
        // from tab 0 gives (0 - 1 + 4) % 4 = 3, and +1 from tab 3 gives (3 + 1 + 4) % 4 = 0.
        TabControl1->setCurrentIndex((TabControl1->currentIndex() + step + count) % count);
    };
    // stepTab is captured by value because the slots run long after this function's locals are
    // gone.
    addKeys({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
            [stepTab] { stepTab(1); });
    // With Shift held, Qt usually reports the Tab key as Key_Backtab, so both spellings are
    // registered.
    addKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
             QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
            [stepTab] { stepTab(-1); });
    addKeys({QKeySequence(Qt::Key_F10)}, [bar] { bar->setActiveAction(bar->actions().constFirst()); });

    // Opened by the list's customContextMenuRequested handler in createClientArea, which runs only
    // after this menu exists.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(EditSetup);
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({EditCut1, EditCopy1, EditPaste1});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({WriteSelected, ReadSelected});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({DeviceStart, DeviceStop});
}

void TMainForm::createToolBar()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(20, 20));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // With this policy the bar swallows the request. NoContextMenu would pass it on to the main
    // window, whose standard menu lets the user hide tool bars and docks.
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->setContentsMargins(5, 1, 1, 1);
    ToolBar1->addActions({FileNew1, FileOpen1, FileSave1});
    ToolBar1->addSeparator();
    ToolBar1->addActions({EditSetup, EditCut1, EditCopy1, EditPaste1});
    ToolBar1->addSeparator();
    ToolBar1->addActions({DeviceRead, DeviceWrite, DeviceStart, DeviceStop, DeviceResetAll});
    ToolBar1->addSeparator();
    ToolBar1->addActions({ViewDataExchange, ViewComportOptions});
    ToolBar1->addSeparator();
    ToolBar1->addActions({HelpContents1, HelpAbout1});
}

// The tabs are a bare QTabBar without pages: a single table serves all four kinds and rebuildList
// refills it whenever the tab changes.
void TMainForm::createClientArea()
{
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(0);

    TabControl1 = new QTabBar(client);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    TabControl1->setFont(listFont(font(), 11));
    TabControl1->setExpanding(false);
    TabControl1->setDrawBase(true);
    // The order is part of the logic: currentTab() returns the index, which is used as the element
    // kind in rowCount, elementSummary and the switch of EditSetupExecute.
    for (const char* title : {"Входы", "Выходы", "Таймеры", "Счетчики"})
        TabControl1->addTab(QString::fromUtf8(title));
    // Connected after the tabs are in, because adding the first tab makes it current and emits
    // currentChanged, and rebuildList would then use ListView1 before it exists.
    connect(TabControl1, &QTabBar::currentChanged, this, &TMainForm::TabControl1Change);

    ListView1 = new QTableWidget(0, 3, client);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setFont(listFont(font(), 12));
    ListView1->setHorizontalHeaderLabels(
        {QStringLiteral("Номер"), QStringLiteral("Значение"), QStringLiteral("Название")});
    // Only the place on the screen changes. The logical numbers stay 0 for the number, 1 for the
    // value and 2 for the name, and the code addresses cells by those.
    ListView1->horizontalHeader()->moveSection(nameColumn, 1);
    ListView1->setColumnHidden(nameColumn, true);
    // This signal comes from changes made by the program as well, such as the setText calls in
    // fillRow, and not only from the user's typing.
    connect(ListView1, &QTableWidget::itemChanged, this, &TMainForm::nameEdited);
    ListView1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListView1->horizontalHeader()->setHighlightSections(false);
    ListView1->horizontalHeader()->setSectionsClickable(false);
    ListView1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Without this the style's own minimum could be larger and stop fitColumns from making the
    // number column as narrow as it computes.
    ListView1->horizontalHeader()->setMinimumSectionSize(numberColumnMin);
    ListView1->verticalHeader()->hide();
    ListView1->verticalHeader()->setDefaultSectionSize(QFontMetrics(ListView1->font()).height() + 6);
    ListView1->setShowGrid(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Clicks and keys never open a cell's editor by themselves. eventFilter decides what a
    // double-click or Enter does, and the name's editor has its own command.
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then moves the focus out of the list instead of walking from cell to cell.
    ListView1->setTabKeyNavigation(false);
    ListView1->setWordWrap(false);
    // "Номер" never scrolls away while no element has a name: "Значение" fills the rest
    // and elides a longer summary, whose whole text is its tooltip (fitColumns).
    ListView1->setTextElideMode(Qt::ElideRight);
    ListView1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ListView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the position arrives in viewport coordinates; mapping it from the table
    // itself would shift the menu by the header's height.
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(pos)); });
    // Two filters are needed because key presses arrive at the table, while mouse clicks and the
    // size that matters for the columns belong to its viewport.
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);

    layout->addWidget(TabControl1);
    layout->addWidget(ListView1, 1);
    setCentralWidget(client);
}

// The panel, the progress bar and the stop button are plain children of the status bar, not added
// through addWidget, so Qt's layout leaves them alone and StatusBarResize has to place them.
void TMainForm::createStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);

    // Panel 1 sits at the right; panel 0 holds the progress bar (both placed by StatusBarResize).
    statusPanel1_ = new QLabel(StatusBar);
    statusPanel1_->setObjectName(QStringLiteral("statusPanel1"));
    statusPanel1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The document's fingerprint: 8 digits in the 50 pixels of the panel.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Set before anything is measured: statusPanelWidth takes the panel's width from this font.
    digits.setPixelSize(9);
    statusPanel1_->setFont(digits);
    statusPanel1_->setAlignment(Qt::AlignCenter);
    progressBar = new QProgressBar(StatusBar);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setTextVisible(false);
    // Beside the progress bar, in panel 1, while a transfer runs.
    stopButton = new QToolButton(StatusBar);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    // The button takes icon, tips and enabled state from the action and triggers it, so it needs
    // no connection of its own.
    stopButton->setDefaultAction(DeviceStopExchange);
    stopButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    stopButton->setAutoRaise(true);
    stopButton->hide();
    // The status bar is not subclassed; its resize events reach StatusBarResize through this
    // filter.
    StatusBar->installEventFilter(this);
    // Read once, here, so the simulated mode has to be switched on before the window is built, as
    // main does.
    if (simulatedPorts()) {
        auto* simulated = new QLabel(QStringLiteral("Симулятор терминала"), StatusBar);
        simulated->setObjectName(QStringLiteral("simulatedLabel"));
        simulated->setToolTip(simulatedPortTip);
        StatusBar->addWidget(simulated);
    }
}

// ComForm is created at once, the others only get a function that makes them. Each maker runs in
// the context of first use, so what it reads from the window is the state at that time, except for
// values captured by copy.
void TMainForm::createDialogs()
{
    // The log window takes lines from the start; it stays on top of the main window
    // and goes with it.
    ComForm = new TComForm(this);
    ComForm->setMainWindow(this);
    keepDialogsClearOf(ComForm);
    ComForm->addActions(actions());  // the short-cuts work while the log window is active
    ComForm->setTimeStamps(portSettings_->logTimeStamps);
    connect(ComForm->LogTimeStamps, &QAction::toggled, this, [this](bool on) { portSettings_->logTimeStamps = on; });
    // The others when first used, then reused until the program ends.
    AboutBox.setMaker([this] { return new TAboutBox(this); });
    // Filled with the settings read at start-up, once: later showings keep what the controls hold.
    ComportOptions.setMaker([this, startup = *portSettings_] {
        auto* dialog = new TComportOptions(this);
        dialog->fill(startup);
        return dialog;
    });
    ScanForm.setMaker([this] {
        auto* form = new TScanForm(this);
        // transports() is asked when the form is made, not when the maker is stored.
        form->scan().comPort().setTransportFactory(transports());
        return form;
    });
    InputsForm.setMaker([this] { return new TInputsForm(image_, this); });
    OutputsForm.setMaker([this] { return new TOutputsForm(image_, this); });
    TimersForm.setMaker([this] { return new TTimersForm(image_, this); });
    CountersForm.setMaker([this] { return new TCountersForm(image_, this); });
    CompareForm.setMaker([this] { return new TCompareForm(this); });
}

ComportSettings TMainForm::portSettings() const
{
    return *portSettings_;
}

// Copies into the existing object instead of replacing it, so references to it stay valid. Setting
// the mark writes the same pacing value back through its toggled slot.
void TMainForm::setPortSettings(const ComportSettings& settings)
{
    *portSettings_ = settings;
    mFastExchange->setChecked(settings.pacing.fast);
}

// Idle is also the answer while there is no controller, that is during the first part of
// construction and once the destructor has released it.
ExchangeMode TMainForm::exchangeMode() const
{
    return device_ ? device_->exchangeMode() : emIdle;
}

// ---- the list ----

int TMainForm::currentTab() const
{
    return TabControl1->currentIndex();
}

// The list allows a single selection, so the first entry is the only one. -1 means that nothing is
// selected.
int TMainForm::selectedRow() const
{
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

// A row outside the list is ignored and the current selection stays. Callers rely on this and pass
// -1 or a row number from before a rebuild unchecked.
void TMainForm::selectRow(int row)
{
    if (row >= 0 && row < ListView1->rowCount())
        ListView1->selectRow(row);
}

// Falls back to the first row when none is selected; a result of -1 therefore means that the list
// is empty.
int TMainForm::chooseRow()
{
    if (selectedRow() < 0)
        selectRow(0);
    return selectedRow();
}

// Refills the table for the current tab and selects its first row. A caller that wants to keep the
// user's row must note it before and select it again afterwards, as undo and redo do.
void TMainForm::rebuildList()
{
    const int kind = currentTab();
    // QTabBar gives -1 when no tab is current; such a kind leads to an empty list, not to a call
    // of rowCount.
    const int count = kind >= 0 && kind < elementKindCount ? rowCount(kind) : 0;
    ListView1->clearContents();
    ListView1->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        ListView1->setItem(i, 0, number);
        auto* value = new QTableWidgetItem;
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        ListView1->setItem(i, 1, value);
        auto* name = new QTableWidgetItem;
        // The only editable cell of the row; the number and the value change through the program
        // alone.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        ListView1->setItem(i, nameColumn, name);
        // Comes after the setItem calls, because fillRow writes into the value item without
        // testing that it exists.
        fillRow(kind, i);
    }
    // Decides whether the name column is shown, which fitColumns below needs to know to share out
    // the width.
    showNameColumn();
    selectRow(0);
    ListView1->scrollToTop();
    fitColumns();
    ListView1->horizontalScrollBar()->setValue(0);
    showFingerprint();
}

void TMainForm::refreshRow(int kind, int index)
{
    // Done even if the element is not in the list now: a change to any kind alters the image and
    // with it the fingerprint.
    showFingerprint();
    if (fillRow(kind, index))
        fitColumns();
}

// Writes one element's summary, name and note into its cells. Returns false, with no cell touched,
// if the element belongs to another tab or lies outside the image or the table, so refreshRow can
// be called for any element.
bool TMainForm::fillRow(int kind, int index)
{
    if (kind != currentTab() || kind < 0 || kind >= elementKindCount || index < 0 || index >= rowCount(kind) ||
        index >= ListView1->rowCount())
        return false;
    const QString text = QString::fromStdString(elementSummary(image_, kind, index));
    QTableWidgetItem* item = ListView1->item(index, 1);
    item->setText(text);
    // The cell may show the text cut off, so the tooltip always holds it in full.
    item->setToolTip(text);
    if (QTableWidgetItem* name = ListView1->item(index, nameColumn)) {
        const ElementName& entry = document_.names().at(kind, index);
        name->setText(QString::fromStdString(entry.name));
        name->setToolTip(QString::fromStdString(entry.note));
    }
    return true;
}

// "Номер" fits its contents within 20..56; "Значение" fills the rest.
void TMainForm::fitColumns()
{
    QHeaderView* header = ListView1->horizontalHeader();
    const QAbstractItemView* view = ListView1;  // the column size hints are public here
    // Takes the wider of contents and heading, then applies the limits: 30 and 45 pixels give 45,
    // while contents of 80 are cut to 56.
    const int number = std::clamp(std::max(view->sizeHintForColumn(0), header->sectionSizeHint(0)),
                                  numberColumnMin, numberColumnMax);
    header->resizeSection(0, number);
    int name = 0;
    if (!ListView1->isColumnHidden(nameColumn)) {
        name = std::clamp(std::max(view->sizeHintForColumn(nameColumn), header->sectionSizeHint(nameColumn)),
                          nameColumnMin, nameColumnMax);
        header->resizeSection(nameColumn, name);
    }
    // Without names "Значение" fills the list and elides (the tooltip holds the rest); once
    // "Название" takes its room, a longer summary keeps its width and the list scrolls.
    const int rest = std::max(ListView1->viewport()->width() - number - name, numberColumnMin);
    // Example with names: a viewport of 600, a number column of 45 and a name column of 100 leave
    // 455. A summary that needs 520 makes this column 520, the total becomes 665, and the list
    // scrolls sideways. Without names the column stays at 555 and the text is elided.
    const bool named = name > 0;
    int widest = rest;
    const int grid = ListView1->showGrid() ? 1 : 0;  // the cell is the section less its grid line
    // The condition tests named first, so without names no row is measured.
    for (int row = 0; named && row < ListView1->rowCount(); ++row)  // all rows, not only those in sight
        widest = std::max(widest, view->sizeHintForIndex(ListView1->model()->index(row, 1)).width() + grid);
    header->resizeSection(1, widest);
    ListView1->setHorizontalScrollBarPolicy(named ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TMainForm::TabControl1Change()
{
    rebuildList();
}

// ---- progress and the results of whole transfers ----

void TMainForm::showProgress(int position)
{
    setProgress(position);
    progressBar->show();
    progressBar->raise();
}

void TMainForm::setProgress(int position)
{
    // Keeps the value in the bar's range; QProgressBar ignores values outside it and would stay at
    // the old position.
    progressBar->setValue(std::clamp(position, 0, 100));
}

void TMainForm::hideProgress()
{
    progressBar->hide();
}

// The marker for "hide" is tested before anything else, since setProgress would clamp it to an
// ordinary position. isHidden asks whether the bar itself was hidden, so the answer does not
// depend on the window being on the screen.
void TMainForm::progressChanged(int position)
{
    if (position == progressHidden)
        hideProgress();
    else if (progressBar->isHidden())
        showProgress(position);
    else
        setProgress(position);
}

// Records that the program now comes from a terminal. readFrom_ and openedFrom_ exclude each
// other: this sets the first and clears the second, documentOpened does the reverse, and a new
// document clears both.
void TMainForm::readAllSucceeded()
{
    // The port as the user chose it: a device chosen beyond the names, else the name.
    const QString chosen = chosenDevice(*portSettings_);
    readFrom_ = PassportTerminal{portSettings_->deviceAddress,
                                 (chosen.isEmpty() ? portName(portSettings_->portIndex) : chosen).toStdString(),
                                 baudRateOf(portSettings_->baudIndex)};
    // A copy as read, which later edits of image_ do not change.
    readImage_ = image_;
    openedFrom_.clear();
    document_.readAllCompleted();
    showDocumentState();
}

void TMainForm::enableWriteSelected()
{
    WriteSelected->setEnabled(true);
}

// Lines that arrive before createDialogs has made the log window are dropped without a message.
void TMainForm::appendLog(const QString& line, LogColour colour)
{
    if (ComForm)
        ComForm->appendLine(line, colour);
}

// ---- status bar ----

int TMainForm::statusPanelWidth(int panel) const
{
    // Panel 1 is 50 wide unless the platform's fixed font needs more for the eight digits.
    const QFontMetrics digits = statusPanel1_->fontMetrics();
    // The letter D stands in for a wide hexadecimal digit; the fingerprint has eight of them.
    const int widest = digits.horizontalAdvance(QStringLiteral("DDDDDDDD"));
    // Text 46 wide with a frame of 1 needs 46 + 2 + 2 = 50, so the panel keeps its 50 pixels; text
    // 54 wide makes it 58.
    const int width1 = std::max(statusPanel1Width, widest + 2 * statusPanel1_->frameWidth() + 2);
    if (panel == 1)
        return width1;
    if (panel == 0)
        return std::max(0, StatusBar->width() - width1);
    return 0;
}

// Has to run after the status bar changes size and after the stop button is shown or hidden,
// because no layout manages these widgets.
void TMainForm::StatusBarResize()
{
    const int width0 = statusPanelWidth(0);
    const QRect panel0(0, 2, width0, std::max(0, StatusBar->height() - 3));
    // While a transfer runs the stop button takes the right end of panel 0, beside
    // the progress bar; the fingerprint in panel 1 stays in view.
    const int button = !stopButton->isHidden() ? std::min(width0, panel0.height() + 8) : 0;
    // Example: a status bar 670 wide and 22 high with a panel of 50 gives width0 = 620 and a
    // height of 19. The button then takes 19 + 8 = 27 and the progress bar 593; with the button
    // hidden the bar gets all 620.
    progressBar->setGeometry(panel0.left(), panel0.top(), width0 - button, panel0.height());
    statusPanel1_->setGeometry(width0, panel0.top(), statusPanelWidth(1), panel0.height());
    stopButton->setGeometry(width0 - button, panel0.top(), button, panel0.height());
}

// ---- document commands ----

void TMainForm::showDocumentState()
{
    // Brings caption, Save, Undo and Redo in line with the document as it is at this moment.
    // Nothing here follows later changes, so it has to be called again after each command and when
    // a transfer starts or ends.
    const DocumentState& state = document_.state();
    setWindowTitle(document_.windowCaption());
    // Save stays on while anything is unsaved, whatever the last command did.
    FileSave1->setEnabled(state.saveEnabled || document_.isModified());
    const bool idle = exchangeMode() == emIdle;
    EditUndo->setEnabled(idle && document_.canUndo());
    EditRedo->setEnabled(idle && document_.canRedo());
    updateReferences();
}

// The document receives the exchange mode and decides itself. On false the list and the record of
// where the program came from stay as they are.
void TMainForm::FileNew1Execute()
{
    if (document_.fileNew(exchangeMode())) {
        readFrom_.reset();
        openedFrom_.clear();
        rebuildList();
    }
    showDocumentState();
}

void TMainForm::FileOpen1Execute()
{
    if (document_.fileOpen()) {
        // The name is read from the state only after opening succeeded, so it is that of the new
        // document.
        documentOpened(document_.state().documentName);
        rebuildList();
    }
    showDocumentState();
}

void TMainForm::documentOpened(const QString& file)
{
    readFrom_.reset();
    openedFrom_ = file;
}

// Receives what a second start of the program passed on; main connects it to the instance server.
// Only the first file is opened, and an empty list just brings the window to the front. A
// minimized window is restored first, since raise alone would not show it.
void TMainForm::openHandedFiles(const QStringList& files)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (!files.isEmpty() && document_.openFile(files.constFirst())) {
        documentOpened(document_.state().documentName);
        rebuildList();
    }
    showDocumentState();
}

void TMainForm::FileSave1Execute()
{
    document_.fileSave();
    showDocumentState();
}

void TMainForm::FileSaveAs1Execute()
{
    document_.fileSaveAs();
    showDocumentState();
}

void TMainForm::FileExit1Execute()
{
    // Goes through closeEvent, so leaving by the menu asks the same questions as the window's
    // close button.
    close();
}

// ---- editing and the element clipboard ----

void TMainForm::EditSetupExecute()
{
    if (endNameEdit())
        return;  // Enter in the name's editor ends the edit
    const int kind = currentTab();
    const int row = chooseRow();
    if (row < 0)
        return;
    // Copied before the editor opens, since the editors were built on image_ itself. recordChange
    // below gets this state as the one to go back to.
    const ConfigImage before = image_;
    const QString name = QString::fromStdString(document_.names().name(kind, row));
    for (TElementForm* editor : {static_cast<TElementForm*>(InputsForm), static_cast<TElementForm*>(OutputsForm),
                                 static_cast<TElementForm*>(TimersForm), static_cast<TElementForm*>(CountersForm)})
        editor->setElementName(name);
    switch (kind) {
    case ekInput: InputsForm->editElement(row); break;
    case ekOutput: OutputsForm->editElement(row); break;
    case ekTimer: TimersForm->editElement(row); break;
    case ekCounter: CountersForm->editElement(row); break;
    default: return;
    }
    // However the editor was closed.
    refreshRow(kind, row);
    document_.elementEdited();
    document_.recordChange(before);
    showDocumentState();
}

// Leaves the image and the names as they are, so there is no change to record. On an empty list
// nothing is copied and the clipboard keeps its contents.
void TMainForm::EditCopy1Execute()
{
    const int row = chooseRow();
    if (row >= 0)
        clipboard_.copy(image_, document_.names(), currentTab(), row);
}

void TMainForm::EditCut1Execute()
{
    const int row = chooseRow();
    if (row < 0)
        return;
    const ConfigImage before = image_;
    // An element's name travels with it through the clipboard, so cut and paste need the old names
    // as well as the old image for a complete undo step.
    const ElementNames namesBefore = document_.names();
    clipboard_.cut(image_, document_.names(), currentTab(), row);
    rowEdited(before, namesBefore, row);
}

void TMainForm::EditPaste1Execute()
{
    const int row = chooseRow();
    if (row < 0)
        return;
    const ConfigImage before = image_;
    const ElementNames namesBefore = document_.names();
    clipboard_.paste(image_, document_.names(), currentTab(), row);
    rowEdited(before, namesBefore, row);
}

// The common end of cut and paste. The name column is looked at again after the row is filled,
// because a cut can remove the last name and a paste can bring the first one. The copies must have
// been taken before the change.
void TMainForm::rowEdited(const ConfigImage& before, const ElementNames& namesBefore, int row)
{
    refreshRow(currentTab(), row);
    showNameColumn();
    document_.recordChange(before, namesBefore);
    showDocumentState();
}

// Undo and redo are refused while a transfer runs: a write sends the image.
void TMainForm::EditUndoExecute()
{
    if (exchangeMode() != emIdle)
        return;
    // rebuildList selects row 0, so the user's row is noted first and restored after. If nothing
    // was selected, selectRow(-1) does nothing and row 0 stays selected.
    const int row = selectedRow();
    if (document_.undo()) {
        rebuildList();
        selectRow(row);
    }
    showDocumentState();
}

void TMainForm::EditRedoExecute()
{
    // Tested here although the action is disabled during a transfer, because the enabled state is
    // only as fresh as the last showDocumentState.
    if (exchangeMode() != emIdle)
        return;
    const int row = selectedRow();
    if (document_.redo()) {
        rebuildList();
        selectRow(row);
    }
    showDocumentState();
}

// ---- the device link ----

// The device actions go to the controller; the window shows what it reports.

void TMainForm::DeviceReadExecute()
{
    device_->readAll();
}

void TMainForm::DeviceWriteExecute()
{
    device_->writeAll();
}

void TMainForm::ReadSelectedExecute()
{
    device_->readSelected();
}

void TMainForm::WriteSelectedExecute()
{
    device_->writeSelected();
}

void TMainForm::DeviceStartExecute()
{
    device_->startUnit();
}

void TMainForm::DeviceStopExecute()
{
    device_->stopUnit();
}

void TMainForm::DeviceResetAllExecute()
{
    device_->resetAll();
}

void TMainForm::DeviceStopExchangeExecute()
{
    device_->stopExchange();
}

void TMainForm::DeviceCompareExecute()
{
    device_->compare();
}

// Null while there is no controller, so callers have to test the result. terminalCheck follows the
// same rule.
ExchangeEngine* TMainForm::engine() const
{
    return device_ ? device_->engine() : nullptr;
}

TerminalCheck* TMainForm::terminalCheck() const
{
    return device_ ? device_->terminalCheck() : nullptr;
}

// Needs an existing controller, like the other plain forwards to device_ around it; only engine,
// terminalCheck and exchangeMode answer without one.
WriteChecks TMainForm::writeChecks() const
{
    return device_->writeChecks();
}

void TMainForm::showNotice(ExchangeNotice notice)
{
    device_->showNotice(notice);
}

void TMainForm::showFailure(const ExchangeResult& run)
{
    // The text for the user is made here from the result, and the controller receives both.
    device_->showFailure(run, failureMessage(run));
}

bool TMainForm::confirmEmptyWrite()
{
    return device_->confirmEmptyWrite();
}

void TMainForm::showTransferRunning(bool running)
{
    DeviceStopExchange->setEnabled(running);
    stopButton->setVisible(running);
    // Last, because the button's share of panel 0 depends on whether it is hidden.
    StatusBarResize();
}

void TMainForm::showStatusMessage(const QString& text)
{
    // While a temporary message stands, Qt hides the widgets that were added with addWidget, here
    // the simulator label. The hand-placed panel, progress bar and button are not affected.
    StatusBar->showMessage(text, statusMessageMs);
}

void TMainForm::showCompareResult(const CheckResult& result)
{
    CompareForm->showResult(result);
}

QStringList TMainForm::journalPaths() const
{
    return device_->journalPaths();
}

void TMainForm::setPlantJournal(const QString& path)
{
    device_->setPlantJournal(path);
}

bool TMainForm::journalAllowsWrite(const QStringList& paths)
{
    return device_->journalAllowsWrite(paths);
}

void TMainForm::journalWrite(const JournalEntry& entry, const QStringList& paths)
{
    device_->journalWrite(entry, paths);
}

// Returns the text last shown and does not compute it anew, so after a change of the image it is
// current only once showFingerprint has run. Empty before the status bar exists.
QString TMainForm::documentFingerprint() const
{
    return statusPanel1_ ? statusPanel1_->text() : QString();
}

void TMainForm::showFingerprint()
{
    if (!statusPanel1_)
        return;
    // Computed over the whole image on each call, so the panel never depends on which element was
    // changed.
    const QString print = fingerprintOf(image_);
    statusPanel1_->setText(print);
    statusPanel1_->setToolTip(QStringLiteral("Отпечаток программы (CRC-32): %1").arg(print));
}

void TMainForm::ViewDataExchangeExecute()
{
    ComForm->ViewDataExchangeExecute();
}

void TMainForm::ViewComportOptionsExecute()
{
    viewComportOptions(exchangeMode() != emIdle, *ComportOptions, *portSettings_);
}

void TMainForm::FindTerminalExecute()
{
    // A search uses the port itself, so it must not start while a transfer holds it.
    if (exchangeMode() != emIdle) {
        showMessage(QStringLiteral("Невозможно выполнить поиск терминала во время обмена данными"),
                    QStringLiteral("Ошибка"));
        return;
    }
    if (ScanForm->execute(*portSettings_)) {
        // The port dialog is filled from the start-up settings only once, when it is made, and
        // would go on showing the old values if the found ones were not put in here.
        ComportOptions->fill(*portSettings_);
        StatusBar->showMessage(takenSettingsText(*portSettings_), statusMessageMs);
    }
}

void TMainForm::mAssociateClick()
{
    associateVkfFiles(this);
}

// ---- help ----

void TMainForm::HelpContents1Execute()
{
    openHelpFile();
}

void TMainForm::HelpAbout1Execute()
{
    AboutBox->exec();
}

// ---- window events ----

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A transfer in progress is abandoned only when the user says so, between
    // two transactions; unsaved changes are asked about. What the transfer
    // reports while the question is up is shown once it is answered.
    if (!device_->confirmClose()) {
        event->ignore();
        return;
    }
    // Asked second, when no transfer stands in the way any more. Either question can keep the
    // window open, and neither the settings nor the port has been touched by then.
    if (!document_.confirmDiscard()) {
        showDocumentState();
        event->ignore();
        return;
    }
    QString reason;
    // A failed write only gives a warning; the window closes all the same, and the changed
    // settings are lost.
    if (!writeSettings(settingsPath_, *portSettings_, &reason))
        showMessage(settingsNotWrittenText(settingsPath_, reason), QString(), BoxIcon::warning, this);
    device_->releasePort();
    event->accept();
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Uses the frame's geometry, which includes the title bar and borders, so that the log window
    // is placed against the visible edge.
    followMainWindow(ComForm, frameGeometry());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The list's filters are installed before the status bar is created, so events can arrive in
    // between; they go straight to the base class.
    if (!ListView1 || !StatusBar)
        return QMainWindow::eventFilter(watched, event);
    if (watched == StatusBar && event->type() == QEvent::Resize) {
        StatusBarResize();
    } else if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries KeypadModifier, which is masked out so that it
        // counts as a plain key. With Ctrl, Shift or Alt the key is left to the list.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            EditSetupExecute();
            // Returning true ends the handling; otherwise the table would also act on the same
            // key.
            return true;
        }
    } else if (watched == ListView1->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            // columnAt returns the logical column, so the comparison holds although the name
            // column is shown second.
            if (ListView1->columnAt(at.x()) == nameColumn) {
                // rowAt gives -1 below the last row; selectRow ignores that, and the selection
                // stays where it was.
                selectRow(ListView1->rowAt(at.y()));
                EditNameExecute();
            } else {
                EditSetupExecute();
            }
            return true;
        }
        // The viewport also changes size when the vertical scroll bar comes or goes, without any
        // resizing of the window. The event then continues to the base class, as the table needs
        // it too.
        if (event->type() == QEvent::Resize)
            fitColumns();
    }
    return QMainWindow::eventFilter(watched, event);
}
