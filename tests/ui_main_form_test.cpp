// The main window through its actions, keys and mouse: list, editing, document
// commands, element clipboard, status bar, help and close.
#include "ui/main_form.h"
#include "ui/references_dock.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "files/config_file.h"
#include "link/settings_file.h"
#include "model/summaries.h"
#ifndef Q_OS_WIN  // a full disk is made with a tmpfs mount or RLIMIT_FSIZE: POSIX only
#include "tests/support/full_disk.h"
#endif
#include "tests/support/recording_dialogs.h"
#include "ui/communication_data.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Expected value cells of cleared elements, one string per kind. They are compared with the cell
// text character by character, so the space after the last semicolon and the double space before
// "Корр." count. An input shows one "---; " for each of its six command slots.
const char* const clearedInput = "---; ---; ---; ---; ---; ---; ";
const char* const clearedOutput =
    "Порог1=0; Порог2=0;  Корр.=0; Нач.сост.=пасс.; Режим=абс.; Напр.=загр.; ---; ";
const char* const clearedTimer = "Время=0; ---; ";
const char* const clearedCounter = "Счетчик=0; ---; ";

// Closes every modal dialog that comes up (as its Cancel or its close box would)
// and notes its title, for as long as it lives.
class ModalCloser {
public:
    // The handler is called on the dialog from inside a timer tick. The default rejects it; a test
    // passes its own when it has to press OK, use the close box or change a field first.
    explicit ModalCloser(std::function<void(QDialog*)> how = [](QDialog* d) { d->reject(); })
        : how_(std::move(how))
    {
        // Looks for a modal dialog on each tick. A modal widget that is no QDialog is passed over.
        // The title is noted before the handler runs, and a dialog the handler leaves open is
        // noted again on the next tick, so a list with exactly one title also shows that the
        // dialog came up once and went away.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                titles << dialog->windowTitle();
                how_(dialog);
            }
        });
        // Polling is needed because a modal dialog runs its own event loop and the test line that
        // opened it does not return until it closes. The timer keeps firing in that inner loop. A
        // ModalCloser must therefore exist before the action that opens the dialog is triggered.
        timer_.start(5);
    }
    // Window titles in the order in which the dialogs were seen; empty as long as none came up.
    QStringList titles;

private:
    std::function<void(QDialog*)> how_;
    // Declared last, so it is destroyed first and takes its connection with it before the handler
    // and the titles go.
    QTimer timer_;
};

// The expected strings are narrow UTF-8 literals with Cyrillic letters; they have to become a
// QString before they can be compared with widget texts.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Gives each test its own temporary folder, which holds the settings file and the documents, and a
// recorder whose queued answers and noted requests stand for message boxes and file dialogs.
// GoogleTest builds a new fixture for each test, so neither folder nor answers carry over. Forms
// are locals of the tests and are gone before the fixture's members.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // in a folder that could not be made.
        ASSERT_TRUE(dir.isValid());
        // The working folder belongs to the whole process and several tests move it into the
        // temporary folder. TearDown puts it back before the members are destroyed, so the folder
        // is not the current one when QTemporaryDir removes it, which Windows would refuse.
        previousDir = QDir::currentPath();
    }
    void TearDown() override { QDir::setCurrent(previousDir); }

    // Builds and shows a window as the program would with these command line arguments. Each form
    // made in one test gets the same settings path: a second form starts from what the first one
    // wrote, and a test can lay down an INI file before calling this.
    std::unique_ptr<TMainForm> makeForm(const QStringList& arguments = {})
    {
        MainFormOptions options;
        options.arguments = arguments;
        options.settingsPath = dir.filePath(QStringLiteral("ramvel_tools.INI"));
        auto form = std::make_unique<TMainForm>(options);
        form->show();
        return form;
    }

    // Short-cuts need the window to be the active one.
    static void activate(TMainForm& form)
    {
        // The assertion returns from this helper only. If the window never becomes active, the
        // failure is recorded, the list gets no focus and the calling test still goes on.
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.ListView1->setFocus();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A file holding input 1 with "Пуск Таймера (21)" N = 3 in line 1.
    QString writeSampleFile(const QString& name)
    {
        ConfigImage image;
        image.setInputCommand(0, 0, CommandSlot{21, 3});
        const QString file = path(name);
        EXPECT_TRUE(saveConfigFile(file.toStdString(), image));
        return file;
    }

    // Column 0 holds the number and column 1 the value. The item is dereferenced unchecked, so the
    // row must exist in the tab now shown.
    static QString rowText(const TMainForm& form, int row) { return form.ListView1->item(row, 1)->text(); }

    RecordingDialogs boxes;
    QTemporaryDir dir;
    QString previousDir;
};

// How the file of writeSampleFile shows in row 1: the first of the six slots is filled and the
// other five are empty.
const char* const sampleInputRow = "Пуск Таймера (21) 3; ---; ---; ---; ---; ---; ";

// ---- start-up and the list ----

TEST_F(MainFormTest, StartsWithClearedInputsAndDefaultState)
{
    auto form = makeForm();
    // Fatal, because the loop below dereferences the items of all 24 rows.
    ASSERT_EQ(form->ListView1->rowCount(), 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(form->ListView1->item(i, 0)->text(), QString::number(i + 1));
        EXPECT_EQ(rowText(*form, i), text(clearedInput));
    }
    EXPECT_EQ(form->currentTab(), ekInput);
    EXPECT_EQ(form->selectedRow(), 0);
    EXPECT_FALSE(form->WriteSelected->isEnabled());
    EXPECT_TRUE(form->FileSave1->isEnabled());
    EXPECT_TRUE(form->progressBar->isHidden());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools"));
    // A fresh document has an empty name, and its first Save asks for one. After New the name is
    // "noname", and Save writes under it without asking. The tests below rely on this difference.
    EXPECT_TRUE(form->documentName().isEmpty());
    EXPECT_TRUE(form->configEmpty());
    EXPECT_EQ(form->exchangeMode(), emIdle);
    EXPECT_EQ(form->ListView1->horizontalHeaderItem(0)->text(), QStringLiteral("Номер"));
    EXPECT_EQ(form->ListView1->horizontalHeaderItem(1)->text(), QStringLiteral("Значение"));
}

// The cases start with the counters because the form opens on the inputs and setCurrentIndex does
// nothing for the tab already shown. With the inputs last, each step is a real change of tab.
TEST_F(MainFormTest, EachTabShowsItsRowsAndSelectsTheFirst)
{
    struct Case { int tab; const char* title; int rows; const char* summary; };
    const Case cases[] = {
        {ekCounter, "Счетчики", 8, clearedCounter},
        {ekOutput, "Выходы", 16, clearedOutput},
        {ekTimer, "Таймеры", 16, clearedTimer},
        {ekInput, "Входы", 24, clearedInput},
    };
    auto form = makeForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Moves the selection away from row 1 first, so that finding row 0 selected afterwards
        // proves the reset. Index 5 exists in each tab, the shortest having 8 rows.
        form->selectRow(5);
        form->TabControl1->setCurrentIndex(c.tab);
        EXPECT_EQ(form->TabControl1->tabText(c.tab), text(c.title));
        ASSERT_EQ(form->ListView1->rowCount(), c.rows);
        EXPECT_EQ(form->ListView1->item(c.rows - 1, 0)->text(), QString::number(c.rows));
        EXPECT_EQ(rowText(*form, c.rows - 1), text(c.summary));
        EXPECT_EQ(form->selectedRow(), 0);
    }
}

// The fingerprint's eight digits are read whole, inside the window, whatever the window's width.
TEST_F(MainFormTest, FingerprintPanelShowsItsDigitsWholeInsideTheWindow)
{
    auto form = makeForm();
    auto* panel = form->StatusBar->findChild<QLabel*>(QStringLiteral("statusPanel1"));
    ASSERT_NE(panel, nullptr);
    form->configImage().setTimerTime(0, 1.5f);  // digits of every width
    form->refreshRow(ekInput, 0);
    // A platform whose fixed font is wider than this one's.
    const QFont platformFonts[] = {panel->font(), [&] {
                                       // A copy of the panel's font at 15 pixels, made on the spot
                                       // by a lambda that is called at once. It becomes entry 1 of
                                       // the array; entry 0 is the font the panel came with.
                                       QFont wide = panel->font();
                                       wide.setPixelSize(15);
                                       return wide;
                                   }()};
    for (const int width : {400, 670, 1366}) {
        SCOPED_TRACE(width);
        // The wide font is used at width 670 only; 400 and 1366 use the panel's own font.
        panel->setFont(platformFonts[width == 670 ? 1 : 0]);
        form->resize(width, 300);
        // A window system may apply a resize later, so the geometry is read only after the new
        // width has arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->width() == width; }, 2000));
        // Called directly so that the panels are laid out for the font just set, without relying
        // on a resize event that came before or after it.
        form->StatusBarResize();
        // Besides the real fingerprint, rows of "D" and of "8" stand for wide digits, so the
        // result does not hang on the digits this one image happens to give.
        for (const QString& text : {form->documentFingerprint(), QStringLiteral("DDDDDDDD"), QStringLiteral("88888888")}) {
            panel->setText(text);
            const int needed = panel->fontMetrics().horizontalAdvance(text);
            EXPECT_LE(needed, panel->contentsRect().width()) << text.toStdString();
        }
        // The panel's rectangle is moved into window coordinates. Text that fits its panel would
        // still be cut off if the panel itself reached past the window's edge.
        const QRect inWindow(panel->mapTo(form.get(), QPoint(0, 0)), panel->size());
        EXPECT_TRUE(form->rect().contains(inWindow)) << inWindow.x() << "+" << inWindow.width();
    }
}

// Panel 1 takes 50 pixels and panel 0 the rest: at 400 wide that is 350 and 50. The progress bar
// lies over panel 0, so it begins at x = 0 and is 350 wide.
TEST_F(MainFormTest, StatusBarGivesPanelZeroAllButFiftyPixels)
{
    auto form = makeForm();
    // A fixed font whose eight digits fit in 50 pixels on every platform (wine's offscreen
    // platform has none of its own and draws wider boxes).
    auto* panel = form->StatusBar->findChild<QLabel*>(QStringLiteral("statusPanel1"));
    ASSERT_NE(panel, nullptr);
    QFont narrow = panel->font();
    narrow.setPixelSize(5);
    panel->setFont(narrow);
    // Precondition of the numbers below: the digits, the frame on both sides and 2 pixels more
    // must fit in 50. With a wider font the panel would need more room, and 350 and 50 would not
    // be the right expectation.
    ASSERT_LE(panel->fontMetrics().horizontalAdvance(QStringLiteral("DDDDDDDD")) + 2 * panel->frameWidth() + 2, 50);
    form->resize(400, 300);
    // Waits for the status bar and not for the form, since the layout may give the bar its width
    // only after the form has been resized. The assertion after the loop tells a timeout from
    // success.
    const QDeadlineTimer deadline(2000);
    while (form->StatusBar->width() != 400 && !deadline.hasExpired())
        QTest::qWait(5);
    ASSERT_EQ(form->StatusBar->width(), 400);
    EXPECT_EQ(form->statusPanelWidth(0), 350);
    EXPECT_EQ(form->statusPanelWidth(1), 50);
    form->showProgress(40);
    EXPECT_EQ(form->progressBar->width(), 350);
    EXPECT_EQ(form->progressBar->x(), 0);
    EXPECT_EQ(form->progressBar->value(), 40);
    // QProgressBar ignores a value above its maximum, so handing 102 straight to a bar that ends
    // at 100 would leave it at 40. The form has to cut the value down itself.
    form->setProgress(102);  // the last block of a transfer shows as full
    EXPECT_EQ(form->progressBar->value(), 100);
    form->hideProgress();
    EXPECT_TRUE(form->progressBar->isHidden());
}

// ---- actions, menus and short-cuts ----

TEST_F(MainFormTest, ActionsCarryTheirCaptionsHintsImagesAndShortCuts)
{
    // Expected properties by object name. An image of -1 means the action has no picture, and
    // empty keys mean it has no short-cut.
    struct Case { const char* name; const char* caption; const char* tip; const char* status; int image; const char* keys; };
    const Case cases[] = {
        {"FileNew1", "&Новый", "New", "Create a new file", 6, "Ctrl+N"},
        {"FileOpen1", "&Открыть", "Open", "Open a file", 7, "Ctrl+O"},
        {"FileSave1", "&Сохранить", "Save", "Save current file", 8, "Ctrl+S"},
        {"FileSaveAs1", "Сохранить &как...", "Save As", "Save current file with different name", -1, ""},
        {"FileExit1", "Вы&ход", "Exit", "Exit application", -1, ""},
        {"EditSetup", "&Редактировать", "Setup", "Setup current string", 9, "Enter"},
        {"EditCut1", "Вы&резать", "Cut", "Cuts the selection and puts it on the Clipboard", 2, "Ctrl+X"},
        {"EditCopy1", "&Копировать", "Copy", "Copies the selection and puts it on the Clipboard", 0, "Ctrl+C"},
        {"EditPaste1", "&Вставить", "Paste", "Inserts Clipboard contents", 1, "Ctrl+V"},
        {"DeviceWrite", "&Записать все", "Write", "Write file to device", 11, "F12"},
        {"DeviceRead", "&Прочитать все", "Read", "Read file from device", 10, "Ctrl+R"},
        {"WriteSelected", "&Записать выбранное", "Write", "Write selected data to device", 11, "T"},
        {"ReadSelected", "&Прочитать выбранное", "Read", "Read selected data from device", 10, "R"},
        {"DeviceStart", "Ст&арт", "Start", "Start corresponding unit", 14, ""},
        {"DeviceStop", "Ст&оп", "Stop", "Stop corresponding unit", 15, ""},
        {"DeviceResetAll", "Общий &сброс", "Reset all", "Reset all inputs, outputs, timers and counters of device", 16, ""},
        {"DeviceCompare", "Сра&внить с терминалом", "Сравнить",
         "Прочитать программу терминала и показать элементы, которые отличаются", -1, ""},
        {"ViewDataExchange", "Обмен &данными", "Communication data", "View data exchange between computer and device", 19, ""},
        {"ViewComportOptions", "&Настройка порта", "COM port options", "View COM port options", 17, ""},
        {"HelpContents1", "&Помощь", "Help", "Help Contents", 13, ""},
        {"HelpAbout1", "&О программе...", "About", "Displays program information, version number, and copyright", 12, ""},
        {"EditUndo", "&Отменить", "Отменить", "Отменить последнее изменение", -1, "Ctrl+Z"},
        {"EditRedo", "&Повторить", "Повторить", "Повторить отмененное изменение", -1, "Ctrl+Y"},
        {"DeviceStopExchange", "Прервать о&бмен", "Прервать обмен", "Остановить обмен с терминалом между двумя запросами", 15,
         "Esc"},
    };
    auto form = makeForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* action = form->findChild<QAction*>(QString::fromLatin1(c.name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), text(c.caption));
        EXPECT_EQ(action->toolTip(), text(c.tip));
        EXPECT_EQ(action->statusTip(), text(c.status));
        // shortcut() gives the first key sequence only, so an additional one, such as Ctrl+Shift+Z
        // for redo, is not seen here. toString() uses the portable form, which does not change
        // with the system's language.
        EXPECT_EQ(action->shortcut().toString(), QString::fromLatin1(c.keys));
        // An action that never got an imageIndex property and one that holds -1 both count as
        // having no picture.
        EXPECT_EQ(action->property("imageIndex").isValid() ? action->property("imageIndex").toInt() : -1, c.image);
        EXPECT_EQ(action->icon().isNull(), c.image < 0);
        // An icon can be non-null and still yield nothing to draw, so a pixmap is actually
        // requested.
        if (c.image >= 0) {
            EXPECT_FALSE(action->icon().pixmap(20, 20).isNull()) << "picture missing";
        }
    }
}

// Each menu is reduced to one line of object names with "-" for a separator. One comparison then
// checks content, order and grouping together, and a failure prints both lines.
TEST_F(MainFormTest, MenusToolBarAndContextMenuShareTheActions)
{
    auto names = [](const QList<QAction*>& actions) {
        QStringList out;
        for (QAction* a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return out.join(u' ');
    };
    auto form = makeForm();
    const QList<QAction*> menus = form->menuBar()->actions();
    ASSERT_EQ(menus.size(), 6);
    const QStringList titles = {"&Файл", "&Правка", "&Терминал", "&Настройка", "&Вид", "&Справка"};
    const QStringList items = {
        "FileNew1 FileOpen1 FileSave1 FileSaveAs1 - FileOpenPlant RecentPlants FileJournal - FilePrint FileExportPdf - FileExit1",
        "EditUndo EditRedo - EditSetup EditName - EditCut1 EditCopy1 EditPaste1 - CheckProgram",
        "DeviceWrite DeviceRead DeviceCompare - WriteSelected ReadSelected - DeviceStart DeviceStop DeviceResetAll - "
        "FindTerminal DeviceStopExchange",
        "ViewDataExchange mComport mFastExchange mExchangeOptions mAssociate - mVerifyWrite mBackupWrite",
        "",  // the dock's own toggle
        "HelpContents1 HelpAbout1",
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(menus[i]->text(), titles[i]);
        // The empty entry marks the view menu. Its single action comes from the references dock,
        // so it is compared as a pointer further down and not by name.
        if (!items[i].isEmpty()) {
            EXPECT_EQ(names(menus[i]->menu()->actions()), items[i]);
        }
    }
    EXPECT_EQ(menus[0]->statusTip(), QStringLiteral("File related commands"));
    EXPECT_EQ(menus[1]->statusTip(), QStringLiteral("Edit commands"));
    EXPECT_EQ(menus[5]->statusTip(), QStringLiteral("Help topics"));
    // Comparing the whole list also proves that the menu holds nothing else.
    EXPECT_EQ(menus[4]->menu()->actions(), QList<QAction*>{form->ReferencesDock->toggleViewAction()});
    EXPECT_EQ(form->mComport->text(), QStringLiteral("&COM port"));
    EXPECT_EQ(form->mAssociate->text(), QStringLiteral("Associate .vkf files"));

    EXPECT_EQ(names(form->ToolBar1->actions()),
              "FileNew1 FileOpen1 FileSave1 - EditSetup EditCut1 EditCopy1 EditPaste1 - DeviceRead DeviceWrite "
              "DeviceStart DeviceStop DeviceResetAll - ViewDataExchange ViewComportOptions - HelpContents1 HelpAbout1");
    EXPECT_EQ(names(form->PopupMenu1->actions()),
              "EditSetup - EditCut1 EditCopy1 EditPaste1 - WriteSelected ReadSelected - DeviceStart DeviceStop");
}

// The letter after "&" of each item opens one item of its menu; only the original
// captions share a letter.
TEST_F(MainFormTest, EachMenuLetterNamesOneItemButTheOriginalPairs)
{
    // Gives the lower-case letter after the first "&", for example "х" for "Вы&ход". A caption
    // without "&", or with one at its very end, gives a null QChar, which the caller skips.
    const auto letter = [](const QString& caption) {
        const int at = caption.indexOf(u'&');
        return at < 0 || at + 1 >= caption.size() ? QChar() : caption.at(at + 1).toLower();
    };
    // Accepted pairs, written as the earlier item, "|" and the later item. The order must be that
    // of the menu, because the lookup below joins the caption already seen with the current one:
    // "&Редактировать" comes before "Вы&резать", and both answer to "р".
    const QStringList partsOwnPairs = {
        "&Записать все|&Записать выбранное", "&Прочитать все|&Прочитать выбранное", "&Редактировать|Вы&резать"};
    auto form = makeForm();
    QStringList titles;
    for (QAction* menu : form->menuBar()->actions()) {
        titles << menu->text();
        QHash<QChar, QString> seen;
        for (QAction* item : menu->menu()->actions()) {
            const QChar key = letter(item->text());
            if (key.isNull())
                continue;
            if (seen.contains(key)) {
                EXPECT_TRUE(partsOwnPairs.contains(seen[key] + '|' + item->text()))
                    << menu->text().toStdString() << ": " << seen[key].toStdString() << " / "
                    << item->text().toStdString();
            }
            // The later caption replaces the earlier one, so a third item with the same letter
            // would be compared with the second.
            seen.insert(key, item->text());
        }
    }
    // The menu titles share one row of letters of their own and no pair is excused here.
    QHash<QChar, QString> seenTitles;
    for (const QString& title : titles) {
        EXPECT_FALSE(seenTitles.contains(letter(title))) << title.toStdString();
        seenTitles.insert(letter(title), title);
    }
}

// Tabs run inputs, outputs, timers, counters and wrap at both ends: forward from the counters
// leads to the inputs, and back from the inputs to the counters. The cases with Shift use
// Key_Backtab, the key code Qt reports for Shift+Tab.
TEST_F(MainFormTest, CtrlTabAndCtrlPageKeysSwitchTabsAndF10OpensTheMenu)
{
    struct Case { const char* name; QKeyCombination key; int from; int to; };
    const Case cases[] = {
        {"Ctrl+Tab", Qt::CTRL | Qt::Key_Tab, ekInput, ekOutput},
        {"Ctrl+Tab after the last", Qt::CTRL | Qt::Key_Tab, ekCounter, ekInput},
        {"Ctrl+PgDown", Qt::CTRL | Qt::Key_PageDown, ekOutput, ekTimer},
        {"Ctrl+Shift+Tab", Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, ekTimer, ekOutput},
        {"Ctrl+Shift+Tab before the first", Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, ekInput, ekCounter},
        {"Ctrl+PgUp", Qt::CTRL | Qt::Key_PageUp, ekOutput, ekInput},
    };
    auto form = makeForm();
    activate(*form);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->TabControl1->setCurrentIndex(c.from);
        // The keys have to work from the list, so it gets the focus back after each change of tab
        // made by the test.
        form->ListView1->setFocus();
        QTest::keyClick(form->ListView1, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(form->currentTab(), c.to);
        EXPECT_EQ(form->ListView1->rowCount(), rowCount(c.to));
    }

    QTest::keyClick(form->ListView1, Qt::Key_F10);
    // The menu may open a little after the key press, so the test waits for a popup and does not
    // look at once.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    EXPECT_EQ(QApplication::activePopupWidget(), form->menuBar()->actions().constFirst()->menu());
    // Closes the menu again, so that no open popup is left when the form is destroyed.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
}

TEST_F(MainFormTest, LettersRAndTStartTheSelectedTransfersOnly)
{
    {  // the transfers must not reach a real serial port
        // Written before the form is made, so the settings are in place when it starts. COM1 is
        // mapped to a path that does not exist, and opening the port fails on any machine.
        QFile settings(path(QStringLiteral("ramvel_tools.INI")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[PortPaths]\nCOM1=" + path(QStringLiteral("no-such-tty")).toUtf8() + "\n");
    }
    auto form = makeForm();
    activate(*form);
    QSignalSpy readSelected(form->ReadSelected, &QAction::triggered);
    QSignalSpy writeSelected(form->WriteSelected, &QAction::triggered);
    QSignalSpy readAll(form->DeviceRead, &QAction::triggered);
    // Lives through all the key presses below, so a dialog opened by any of them, transfers
    // included, would be noted and closed instead of blocking the test.
    ModalCloser closer;

    QTest::keyClick(form->ListView1, Qt::Key_R);
    EXPECT_EQ(readSelected.count(), 1);
    QTest::keyClick(form->ListView1, Qt::Key_T);  // disabled until a whole transfer succeeded
    EXPECT_EQ(writeSelected.count(), 0);
    // Stands for the successful whole transfer that unlocks the action, since no device is there
    // to provide one.
    form->enableWriteSelected();
    QTest::keyClick(form->ListView1, Qt::Key_T);
    EXPECT_EQ(writeSelected.count(), 1);
    QTest::keyClick(form->ListView1, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(readAll.count(), 1);
    // Still 1: Ctrl+R must start the whole read without also counting as the plain letter R.
    EXPECT_EQ(readSelected.count(), 1);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_1, Qt::Key_Z})
        QTest::keyClick(form->ListView1, key);
    EXPECT_TRUE(closer.titles.isEmpty()) << "no other character opens the editor";
}

// ---- editing ----

TEST_F(MainFormTest, EnterSpaceAndDoubleClickOpenTheEditorOnceForRowOne)
{
    struct Case { const char* how; std::function<void(TMainForm&)> act; };
    const Case cases[] = {
        {"Enter", [](TMainForm& f) { QTest::keyClick(f.ListView1, Qt::Key_Return); }},
        {"Space", [](TMainForm& f) { QTest::keyClick(f.ListView1, Qt::Key_Space); }},
        {"double click on the empty part",
         [](TMainForm& f) {
             // The point lies 3 pixels above the lower edge of the viewport, under the last of the
             // eight counter rows, so the double click hits no item.
             QWidget* viewport = f.ListView1->viewport();
             QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 3));
         }},
    };
    auto form = makeForm();
    activate(*form);
    form->TabControl1->setCurrentIndex(ekCounter);  // 8 rows leave empty space below
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Without a selection selectedRow() is -1. Each way of opening must then fall back to row
        // 1 and leave it selected.
        form->ListView1->clearSelection();
        ASSERT_EQ(form->selectedRow(), -1);
        ModalCloser closer;
        c.act(*form);
        EXPECT_EQ(closer.titles, QStringList{QStringLiteral("Конфигурация счетчика №1")});
        EXPECT_EQ(form->selectedRow(), 0);
    }
}

// The titles stand in tab order, so the tab index picks the title. selectRow(2) counts from 0 and
// therefore belongs to №3. The closer is made anew for each tab and begins with no titles.
TEST_F(MainFormTest, EditorOpensForTheSelectedRowOfEachTab)
{
    const QStringList titles = {"Конфигурация входа №3", "Конфигурация выхода №3", "Конфигурация таймера №3",
                                "Конфигурация счетчика №3"};
    auto form = makeForm();
    for (int tab = 0; tab < 4; ++tab) {
        form->TabControl1->setCurrentIndex(tab);
        form->selectRow(2);
        ModalCloser closer;
        form->EditSetup->trigger();
        EXPECT_EQ(closer.titles, QStringList{titles[tab]});
    }
}

// An editor closed without OK still turns Save on and clears the empty flag. The image is changed
// directly while the row keeps its old text, so the new text can only come from the refresh that
// follows the dialog.
TEST_F(MainFormTest, ClosingAnEditorAnyWayRefreshesItsRowAndEnablesSave)
{
    struct Case { const char* how; std::function<void(QDialog*)> close; };
    const Case cases[] = {
        {"Cancel", [](QDialog* d) { d->reject(); }},
        {"close box", [](QDialog* d) { d->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto form = makeForm();
        // A save first, because Save is enabled in a new form and turning it on would otherwise
        // show nothing.
        boxes.saveAnswers << path(QStringLiteral("saved.vkf"));
        form->FileSave1->trigger();  // Save off
        ASSERT_FALSE(form->FileSave1->isEnabled());
        form->TabControl1->setCurrentIndex(ekTimer);
        form->selectRow(1);
        form->configImage().setTimerCommand(1, CommandSlot{11, 2});  // behind the list's back
        form->configImage().setTimerTime(1, 0.1f);
        // Confirms that changing the image alone does not touch the list. Without this the check
        // after the dialog would prove nothing.
        ASSERT_EQ(rowText(*form, 1), text(clearedTimer));
        ModalCloser closer(c.close);
        form->EditSetup->trigger();
        ASSERT_EQ(closer.titles.size(), 1);
        EXPECT_EQ(rowText(*form, 1), text("Время=0.1; Пуск алгоритма Выхода (11) 2; "));
        EXPECT_TRUE(form->FileSave1->isEnabled());
        EXPECT_FALSE(form->configEmpty());
    }
}

// ---- document commands ----

TEST_F(MainFormTest, SaveRightAfterStartAsksForAName)
{
    auto form = makeForm();
    const QString file = path(QStringLiteral("first.vkf"));
    boxes.saveAnswers << file;
    form->FileSave1->trigger();
    ASSERT_EQ(boxes.saveDialogs.size(), 1);
    EXPECT_EQ(boxes.saveDialogs[0].defaultSuffix, QStringLiteral("vkf"));
    EXPECT_TRUE(boxes.saveDialogs[0].filter.startsWith(QStringLiteral("Vintaro configuration file (*.vkf)")));
    // No name is suggested for a document that has never had one.
    EXPECT_TRUE(boxes.saveDialogs[0].fileName.isEmpty());
    // The file has its full fixed size even when all elements are cleared.
    EXPECT_EQ(QFileInfo(file).size(), configFileSize);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + QDir::toNativeSeparators(file));
    EXPECT_EQ(form->documentName(), file);
    EXPECT_FALSE(form->FileSave1->isEnabled());
    // Saving does not count as content: the flag stays set until an editor is closed, a file is
    // loaded or a read of the whole configuration succeeds.
    EXPECT_TRUE(form->configEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());

    form->readAllSucceeded();  // a completed read of the whole configuration
    EXPECT_TRUE(form->FileSave1->isEnabled());
    EXPECT_FALSE(form->configEmpty());
}

// A document without a file is saved and exported from the user's Documents (never the
// working folder, the program's own for a menu shortcut), then from the folder last chosen,
// also in the next run.
TEST_F(MainFormTest, DialogsOfANewDocumentStartInDocumentsThenInTheLastFolder)
{
    // Makes the working folder differ from the expected one, so a dialog that fell back to it
    // would be noticed.
    QDir::setCurrent(dir.path());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Not every system has a Documents folder; the home folder is expected in its place.
    const QString expected = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    // If the two were equal, the checks below could not tell the right folder from the wrong one.
    ASSERT_NE(expected, dir.path());
    {
        auto form = makeForm();
        // An empty answer is a cancelled dialog. Cancelling must not change the remembered folder:
        // Save As, opened after the cancelled export, still has to start in the expected place.
        boxes.saveAnswers << QString();  // cancelled
        form->FileExportPdf->trigger();
        form->FileSaveAs1->trigger();
        ASSERT_EQ(boxes.saveDialogs.size(), 2);
        for (const FileDialogRequest& request : boxes.saveDialogs)
            EXPECT_EQ(request.directory, expected) << request.caption.toStdString();

        QDir(dir.path()).mkdir(QStringLiteral("plants"));
        boxes.saveAnswers << path(QStringLiteral("plants/first.vkf"));
        form->FileSaveAs1->trigger();
        // New takes the file name away but not the folder. The next Save As therefore suggests
        // "noname" in "plants", where the last file was written.
        form->FileNew1->trigger();
        boxes.saveAnswers << QString();
        form->FileSaveAs1->trigger();  // "noname", not written yet
        ASSERT_EQ(boxes.saveDialogs.size(), 4);
        EXPECT_EQ(boxes.saveDialogs[3].directory, path(QStringLiteral("plants")));
        EXPECT_EQ(boxes.saveDialogs[3].fileName, QStringLiteral("noname"));
    }
    boxes.clear();
    // The first form is destroyed at the end of the block above. This one uses the same settings
    // path and must find the folder there, which is how the choice lasts into the next run.
    auto next = makeForm();
    boxes.saveAnswers << QString();
    next->FileExportPdf->trigger();
    ASSERT_EQ(boxes.saveDialogs.size(), 1);
    EXPECT_EQ(boxes.saveDialogs[0].directory, path(QStringLiteral("plants")));
    EXPECT_EQ(boxes.saveDialogs[0].fileName, QStringLiteral("noname.pdf"));
}

// Only the first argument is loaded. Its content comes in, but its name does not become the
// document's name, so Save asks instead of writing over the file.
TEST_F(MainFormTest, StartWithAFileLoadsItButKeepsNameAndCaption)
{
    const QString file = writeSampleFile(QStringLiteral("start.vkf"));
    auto form = makeForm({file, QStringLiteral("ignored.vkf")});
    EXPECT_EQ(rowText(*form, 0), text(sampleInputRow));
    EXPECT_FALSE(form->configEmpty());
    EXPECT_TRUE(form->documentName().isEmpty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools"));
    EXPECT_TRUE(form->FileSave1->isEnabled());
    form->FileSave1->trigger();  // the first Save asks for a name
    EXPECT_EQ(boxes.saveDialogs.size(), 1);
}

// The caption and the document name part ways here: after New the caption still names the file
// opened last, while documentName() is "noname" and the image is cleared. The file was not
// changed, so no question comes up.
TEST_F(MainFormTest, NewAfterOpenClearsButKeepsTheCaption)
{
    const QString file = writeSampleFile(QStringLiteral("open.vkf"));
    auto form = makeForm();
    form->TabControl1->setCurrentIndex(ekInput);
    boxes.openAnswers << file;
    form->FileOpen1->trigger();
    ASSERT_EQ(boxes.openDialogs.size(), 1);
    EXPECT_EQ(boxes.openDialogs[0].defaultSuffix, QStringLiteral("vkf"));
    EXPECT_TRUE(boxes.openDialogs[0].filter.startsWith(QStringLiteral("Vintaro configuration file (*.vkf)")));
    EXPECT_EQ(rowText(*form, 0), text(sampleInputRow));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + QDir::toNativeSeparators(file));
    EXPECT_EQ(form->documentName(), file);
    EXPECT_FALSE(form->configEmpty());

    form->selectRow(4);
    form->FileNew1->trigger();
    EXPECT_EQ(rowText(*form, 0), text(clearedInput));
    EXPECT_EQ(form->selectedRow(), 0);
    // Compares with a default image, which covers all four kinds of elements and not just the row
    // on screen.
    EXPECT_EQ(form->configImage(), ConfigImage());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + QDir::toNativeSeparators(file));
    EXPECT_EQ(form->documentName(), QStringLiteral("noname"));
    EXPECT_TRUE(form->configEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

// "noname" counts as a real name, so Save writes a file called exactly that, without suffix,
// relative to the working folder. This is why the working folder is moved into the temporary one
// first.
TEST_F(MainFormTest, SaveAfterNewAndAnEditWritesNonameInTheCurrentFolder)
{
    QDir::setCurrent(dir.path());
    auto form = makeForm();
    boxes.saveAnswers << path(QStringLiteral("a.vkf"));
    form->FileSave1->trigger();
    form->FileNew1->trigger();
    EXPECT_FALSE(form->FileSave1->isEnabled()) << "New leaves Save as it was";
    {
        // The editor is only cancelled, which is enough to turn Save on.
        ModalCloser closer;
        form->EditSetup->trigger();
    }
    ASSERT_TRUE(form->FileSave1->isEnabled());
    form->FileSave1->trigger();
    // The one recorded dialog is that of the first save.
    EXPECT_EQ(boxes.saveDialogs.size(), 1) << "no dialog for noname";
    EXPECT_EQ(QFileInfo(path(QStringLiteral("noname"))).size(), configFileSize);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - noname"));
    EXPECT_FALSE(form->FileSave1->isEnabled());
}

// A name that does not exist yet can be opened: the document takes the name and keeps its present
// content, and the next Save creates the file.
TEST_F(MainFormTest, OpeningAMissingNameKeepsTheImageAndSaveCreatesIt)
{
    auto form = makeForm();
    form->configImage().setInputCommand(0, 0, CommandSlot{21, 3});
    // Changing the image from a test does not update the list; this brings the two together.
    form->rebuildList();
    const QString file = path(QStringLiteral("new.vkf"));
    boxes.openAnswers << file;
    boxes.answers = {BoxAnswer::no};  // the unsaved changes
    form->FileOpen1->trigger();
    EXPECT_EQ(rowText(*form, 0), text(sampleInputRow));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + QDir::toNativeSeparators(file));
    EXPECT_FALSE(form->configEmpty());
    // A document without a name is called noname in the question, although documentName() is still
    // empty.
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Сохранить изменения в noname?")});
    form->FileSave1->trigger();
    // Read back with the loader to prove that the kept image, and not a cleared one, went to the
    // disk.
    ConfigImage saved;
    ASSERT_EQ(loadConfigFile(file.toStdString(), saved), LoadResult::read);
    EXPECT_EQ(saved, form->configImage());
}

// A folder with a document's name stands for the unreadable file. Reading it fails for each user,
// while a file without read permission could still be read by root.
TEST_F(MainFormTest, OpenOfAnUnreadableFileWarnsAndChangesNothing)
{
    const QString unreadable = path(QStringLiteral("folder.vkf"));
    ASSERT_TRUE(QDir().mkpath(unreadable));
    auto form = makeForm();
    form->configImage().setInputCommand(0, 0, CommandSlot{21, 3});
    form->rebuildList();
    // State and image are copied before the command, so anything it changed on the way to the
    // failure would show in the comparisons.
    const DocumentState before = form->document();
    const ConfigImage image = form->configImage();

    boxes.openAnswers << unreadable;
    boxes.answers = {BoxAnswer::no};  // the unsaved changes: asked first
    form->FileOpen1->trigger();
    // The order matters: the question about unsaved changes comes before the file is chosen and
    // read, so box 0 is the question and box 1 the warning.
    ASSERT_EQ(boxes.boxes.size(), 2);
    EXPECT_EQ(boxes.boxes[0].buttons, BoxButtons::saveDiscardCancel);
    EXPECT_TRUE(boxes.boxes[1].text.contains(QDir::toNativeSeparators(unreadable)));
    EXPECT_EQ(boxes.boxes[1].icon, BoxIcon::warning);
    EXPECT_EQ(boxes.boxes[1].owner, form.get());
    EXPECT_EQ(form->document(), before);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools *")) << "still unsaved";
    EXPECT_EQ(form->configImage(), image);
    EXPECT_EQ(rowText(*form, 0), text(sampleInputRow));
}

// The same failure on the command line. The warning has to come while the form is being built,
// since nothing is triggered afterwards.
TEST_F(MainFormTest, StartWithAnUnreadableFileWarnsAndStaysEmpty)
{
    const QString unreadable = path(QStringLiteral("folder.vkf"));
    ASSERT_TRUE(QDir().mkpath(unreadable));
    auto form = makeForm({unreadable});
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QDir::toNativeSeparators(unreadable)));
    EXPECT_TRUE(form->configEmpty());
}

// Two ways to make writing fail: a missing parent folder gives ENOENT, and a folder in the file's
// place gives EISDIR. In both, the document must keep its old name, its caption and an enabled
// Save, so that the user can try again.
TEST_F(MainFormTest, SaveThatCannotWriteWarnsAndChangesNothing)
{
    const QString goodFile = path(QStringLiteral("good.vkf"));
    const QString badFile = path(QStringLiteral("no-such-folder/bad.vkf"));
    struct Case { const char* how; std::function<void(TMainForm&)> act; int reason; };
    const Case cases[] = {
        {"Save As", [&](TMainForm& f) { boxes.saveAnswers << badFile; f.FileSaveAs1->trigger(); }, ENOENT},
        {"Save", [&](TMainForm& f) {
             QFile::remove(goodFile);
             ASSERT_TRUE(QDir().mkpath(goodFile));  // a folder where the file was
             f.FileSave1->trigger();
         }, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A folder left under this name by the "Save" case would make the first save fail. That
        // case runs last, so this matters as soon as cases are added or reordered; when no such
        // folder exists it does nothing.
        QDir(goodFile).removeRecursively();
        auto form = makeForm();
        boxes.saveAnswers << goodFile;
        form->FileSave1->trigger();
        {
            ModalCloser closer;
            form->EditSetup->trigger();  // Save on again
        }
        const DocumentState before = form->document();
        // Save must be on beforehand, or its being on after the failure would not show that it was
        // kept.
        ASSERT_TRUE(before.saveEnabled);
        boxes.clear();

        c.act(*form);
        ASSERT_EQ(boxes.boxes.size(), 1);
        // The warning has to name the file that was tried: for Save the document's own, for Save
        // As the new one.
        const QString named = QString::fromLatin1(c.how) == QStringLiteral("Save") ? goodFile : badFile;
        EXPECT_TRUE(boxes.boxes[0].text.contains(QDir::toNativeSeparators(named))) << boxes.boxes[0].text.toStdString();
        EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::warning);
#ifdef Q_OS_WIN
        // Windows words its own reasons ("Path not found.").
        Q_UNUSED(c.reason);
        // The prefix has 9 characters, so a size above 12 asks for at least 4 characters of actual
        // reason.
        EXPECT_TRUE(boxes.boxes[0].informativeText.startsWith(QStringLiteral("Причина: ")) &&
                    boxes.boxes[0].informativeText.size() > 12)
            << boxes.boxes[0].informativeText.toStdString();
#else
        EXPECT_EQ(boxes.boxes[0].informativeText,
                  QStringLiteral("Причина: %1.").arg(QString::fromLocal8Bit(std::strerror(c.reason))))
            << "the system's reason";
#endif
        EXPECT_EQ(form->document(), before);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + QDir::toNativeSeparators(goodFile));
        EXPECT_TRUE(form->FileSave1->isEnabled());
    }
}

// ---- element clipboard ----

TEST_F(MainFormTest, PasteOfANeverCopiedSlotClearsTheElement)
{
    // The element clipboard starts out with a cleared element for each kind, so pasting before any
    // copy wipes the row. The form is made anew for each case, because a copy in an earlier case
    // would have filled the slot.
    struct Case { int tab; const char* cleared; std::function<void(ConfigImage&)> fill; };
    const Case cases[] = {
        {ekInput, clearedInput, [](ConfigImage& im) { im.setInputCommand(3, 5, CommandSlot{21, 3}); }},
        {ekOutput, clearedOutput,
         [](ConfigImage& im) {
             // An output is spread over number fields, mask bits and a command slot. One of each
             // is set, so a paste that forgot a kind of field would leave a trace in the image.
             im.setThreshold1(3, 100.0f);
             im.setMaskBit(ElementField::directionMask, 3, true);
             im.setOutputCommand(3, CommandSlot{91, 1});
         }},
        {ekTimer, clearedTimer, [](ConfigImage& im) { im.setTimerTime(3, 2.5f); }},
        {ekCounter, clearedCounter, [](ConfigImage& im) { im.setCounterValue(3, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        auto form = makeForm();
        c.fill(form->configImage());
        form->TabControl1->setCurrentIndex(c.tab);
        form->rebuildList();
        ASSERT_NE(rowText(*form, 3), text(c.cleared));
        form->selectRow(3);
        form->EditPaste1->trigger();
        EXPECT_EQ(rowText(*form, 3), text(c.cleared));
        // The whole image must be back to its default, which also covers fields that the row's
        // text might not show.
        EXPECT_EQ(form->configImage(), ConfigImage());
    }
}

// Takes element 3 of each kind away and puts it back at once. The image ends as it was saved, so
// Save is off again. The empty flag is still set although the image has content, because it is not
// worked out from the image.
TEST_F(MainFormTest, CutThenPasteGivesTheElementBackWithoutTouchingSave)
{
    auto form = makeForm();
    // A reference to the form's own image, so it follows each later command; "original" is a copy
    // and stays as it is.
    ConfigImage& image = form->configImage();
    image.setInputCommand(2, 0, CommandSlot{21, 3});
    // These bits are a NaN, which is unequal even to itself when compared as a float. The final
    // comparison holds only if the clipboard keeps the exact bits and images are compared without
    // float arithmetic.
    image.setFloatBits(ElementField::threshold1, 2, 0x7FC00001u);  // not an ordinary number
    image.setMaskBit(ElementField::initialStateMask, 2, true);
    image.setTimerTime(2, 0.1f);
    image.setCounterValue(2, -5);
    const ConfigImage original = image;
    form->rebuildList();
    boxes.saveAnswers << path(QStringLiteral("s.vkf"));
    form->FileSave1->trigger();  // Save off, configEmpty still set
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(tab);
        form->TabControl1->setCurrentIndex(tab);
        form->selectRow(2);
        const QString shown = rowText(*form, 2);
        form->EditCut1->trigger();
        EXPECT_NE(rowText(*form, 2), shown);
        form->EditPaste1->trigger();
        EXPECT_EQ(rowText(*form, 2), shown);
    }
    EXPECT_EQ(image, original);
    EXPECT_FALSE(form->FileSave1->isEnabled());
    EXPECT_TRUE(form->configEmpty());
}

// The output masks hold one bit per output, with bit n for output n + 1. A paste that wrote whole
// masks instead of one bit would overwrite the neighbours, and the bystander bit is there to
// reveal that.
TEST_F(MainFormTest, PastedOutputSetsOnlyItsOwnMaskBits)
{
    auto form = makeForm();
    ConfigImage& image = form->configImage();
    for (ElementField mask : {ElementField::initialStateMask, ElementField::dosingModeMask, ElementField::directionMask}) {
        image.setMaskBit(mask, 2, true);  // output 3
        image.setMaskBit(mask, 9, true);  // output 10, a bystander
    }
    form->TabControl1->setCurrentIndex(ekOutput);
    form->selectRow(2);
    form->EditCopy1->trigger();
    form->selectRow(6);
    form->EditPaste1->trigger();
    // Bits 2 (the source), 6 (the target) and 9 (the bystander) give 4 + 64 + 512 = 580 in each of
    // the three masks.
    for (ElementField mask : {ElementField::initialStateMask, ElementField::dosingModeMask, ElementField::directionMask})
        EXPECT_EQ(image.mask(mask), (1u << 2) | (1u << 6) | (1u << 9));
    EXPECT_EQ(rowText(*form, 6), rowText(*form, 2));
}

// Copy, Cut and Paste each start without a selection and must both act on row 1 and select it. The
// value goes from 42 to 0 with Cut and back to 42 with Paste.
TEST_F(MainFormTest, ClipboardCommandsWithoutSelectionUseRowOne)
{
    auto form = makeForm();
    form->configImage().setCounterValue(0, 42);
    form->TabControl1->setCurrentIndex(ekCounter);
    form->ListView1->clearSelection();
    form->EditCopy1->trigger();
    EXPECT_EQ(form->selectedRow(), 0);
    form->ListView1->clearSelection();
    form->EditCut1->trigger();
    EXPECT_EQ(form->selectedRow(), 0);
    EXPECT_EQ(rowText(*form, 0), text(clearedCounter));
    form->ListView1->clearSelection();
    form->EditPaste1->trigger();
    EXPECT_EQ(form->selectedRow(), 0);
    EXPECT_EQ(form->configImage().counterValue(0), 42);
}

// Item views put the current cell's text on the system clipboard when they handle Ctrl+C
// themselves. The action has to take the key first; the marker text shows that the view did not.
TEST_F(MainFormTest, CtrlCInTheListLeavesTheSystemClipboardAlone)
{
    auto form = makeForm();
    activate(*form);
    QGuiApplication::clipboard()->setText(QStringLiteral("marker"));
    form->configImage().setInputCommand(0, 0, CommandSlot{21, 3});
    form->rebuildList();
    QSignalSpy copied(form->EditCopy1, &QAction::triggered);
    QTest::keyClick(form->ListView1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied.count(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("marker"));
}

// ---- unsaved changes ----

// Each command that leaves the document asks about unsaved changes; each answer
// does what it says, and Cancel changes nothing.
TEST_F(MainFormTest, UnsavedChangesAreAskedAboutByEveryCommandThatLeavesTheDocument)
{
    // Each command comes with its own test of having gone through: the window is hidden, the name
    // is "noname" or the other file is open.
    struct Command {
        const char* name;
        void (*act)(TMainForm&);
        bool (*left)(const TMainForm&);  // the command did what it does
    };
    const Command commands[] = {
        {"Exit", [](TMainForm& f) { f.FileExit1->trigger(); }, [](const TMainForm& f) { return !f.isVisible(); }},
        {"close box", [](TMainForm& f) { f.close(); }, [](const TMainForm& f) { return !f.isVisible(); }},
        {"New", [](TMainForm& f) { f.FileNew1->trigger(); },
         [](const TMainForm& f) { return f.documentName() == QStringLiteral("noname"); }},
        {"Open", [](TMainForm& f) { f.FileOpen1->trigger(); },
         [](const TMainForm& f) { return f.documentName().endsWith(QStringLiteral("other.vkf")); }},
    };
    // goesOn says whether the command carries on after the answer, saves whether the edited image
    // reaches the disk first.
    struct Answer {
        const char* name;
        BoxAnswer answer;
        bool goesOn;
        bool saves;
    };
    const Answer answers[] = {
        {"Save", BoxAnswer::yes, true, true},
        {"Don't save", BoxAnswer::no, true, false},
        {"Cancel", BoxAnswer::cancel, false, false},
    };
    const QString other = writeSampleFile(QStringLiteral("other.vkf"));
    for (const Command& command : commands) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(command.name) + " answered " + answer.name);
            // Written afresh in each round, because the answer "Save" leaves the edited image in
            // the file and the next cut would then change nothing.
            const QString file = writeSampleFile(QStringLiteral("doc.vkf"));
            auto form = makeForm();
            boxes.clear();
            boxes.openAnswers = {file};
            form->FileOpen1->trigger();
            ASSERT_EQ(form->documentName(), file);
            EXPECT_FALSE(form->windowTitle().endsWith(u'*'));
            // Clears the only filled input, so the image surely differs from the file.
            form->EditCut1->trigger();  // row 1 of the inputs
            const ConfigImage edited = form->configImage();
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + QDir::toNativeSeparators(file) + QStringLiteral(" *"));
            EXPECT_TRUE(form->FileSave1->isEnabled());
            boxes.clear();
            boxes.answers = {answer.answer};
            // Only Open uses this answer. It is assigned and not appended, so one left over from
            // another command cannot pile up.
            boxes.openAnswers = {other};

            command.act(*form);
            // Fatal, since the first box is read next; the exact count is checked after the
            // wording.
            ASSERT_GE(boxes.boxes.size(), 1);
            const BoxRequest& question = boxes.boxes[0];
            EXPECT_EQ(question.text, QStringLiteral("Сохранить изменения в ") + QDir::toNativeSeparators(file) + QStringLiteral("?"));
            EXPECT_EQ(question.caption, QStringLiteral("Vintaro tools"));
            EXPECT_EQ(question.buttons, BoxButtons::saveDiscardCancel);
            EXPECT_EQ(boxes.boxes.size(), 1);
            EXPECT_EQ(command.left(*form), answer.goesOn);
            ConfigImage onDisk;
            ASSERT_EQ(loadConfigFile(file.toStdString(), onDisk), LoadResult::read);
            // The file holds the edited image exactly when the answer was Save; otherwise it still
            // holds the sample.
            EXPECT_EQ(onDisk == edited, answer.saves);
            if (!answer.goesOn) {
                EXPECT_EQ(form->configImage(), edited);
                EXPECT_EQ(form->documentName(), file);
                EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" *")));
                // After Cancel not even the file dialog may have appeared: the question comes
                // before the choice of a file.
                EXPECT_TRUE(boxes.openDialogs.isEmpty());
            }
        }
    }
}

// Exit with a failing save goes round in a loop: question, warning, question, warning, question.
// Two Save answers and one Cancel therefore make five boxes, with the questions at 0, 2 and 4 and
// the warnings at 1 and 3.
TEST_F(MainFormTest, NothingIsAskedWithoutChangesAndAFailedSaveAsksAgain)
{
    QDir::setCurrent(dir.path());
    auto form = makeForm();
    form->FileNew1->trigger();  // an empty document: nothing to lose
    const QString file = writeSampleFile(QStringLiteral("doc.vkf"));
    boxes.openAnswers << file;
    form->FileOpen1->trigger();
    EXPECT_TRUE(boxes.boxes.isEmpty());

    // A save that cannot write warns and asks again, until Cancel.
    form->EditCut1->trigger();
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));  // a folder where the file was
    boxes.answers = {BoxAnswer::yes, BoxAnswer::yes, BoxAnswer::cancel};
    form->FileExit1->trigger();
    ASSERT_EQ(boxes.boxes.size(), 5) << boxes.texts().join('|').toStdString();
    for (int i : {0, 2, 4})
        EXPECT_EQ(boxes.boxes[i].buttons, BoxButtons::saveDiscardCancel);
    for (int i : {1, 3})
        EXPECT_EQ(boxes.boxes[i].icon, BoxIcon::warning);
    EXPECT_TRUE(form->isVisible());

    // noname is saved under its name in the current folder, without a dialog.
    boxes.clear();
    // Gives up the cut that could not be saved, so that New can go on.
    boxes.answers = {BoxAnswer::no};
    form->FileNew1->trigger();
    ASSERT_EQ(form->documentName(), QStringLiteral("noname"));
    // The element cut from the file is still on the element clipboard after New. Pasting it makes
    // the empty document a changed one.
    form->EditPaste1->trigger();
    boxes.clear();
    boxes.answers = {BoxAnswer::yes};
    form->FileExit1->trigger();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Сохранить изменения в noname?")});
    EXPECT_TRUE(boxes.saveDialogs.isEmpty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(QFileInfo(path(QStringLiteral("noname"))).size(), configFileSize);
}

// Cut and Paste set Save by comparing with the saved state, not by the mere fact of an edit.
// Counter 1 goes from 5 to 0, Save comes on; it goes back to 5, Save goes off; then counter 4
// receives 5 and Save comes on again.
TEST_F(MainFormTest, SaveFollowsUnsavedChangesOfCutAndPaste)
{
    auto form = makeForm();
    form->configImage().setCounterValue(0, 5);
    form->rebuildList();
    boxes.saveAnswers << path(QStringLiteral("s.vkf"));
    form->FileSave1->trigger();
    ASSERT_FALSE(form->FileSave1->isEnabled());
    form->TabControl1->setCurrentIndex(ekCounter);
    form->EditCut1->trigger();
    EXPECT_TRUE(form->FileSave1->isEnabled()) << "Cut changed the document";
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" *")));
    form->EditPaste1->trigger();
    EXPECT_FALSE(form->FileSave1->isEnabled()) << "back as saved";
    form->selectRow(3);
    form->EditPaste1->trigger();
    EXPECT_TRUE(form->FileSave1->isEnabled()) << "Paste changed the document";
}

// ---- undo and redo ----

TEST_F(MainFormTest, UndoAndRedoRoundTripEveryKindOfEdit)
{
    // Each edit must change the image, because states holds one image per undo step and the loops
    // below count on that.
    struct Edit {
        const char* name;
        void (*act)(TMainForm&);
    };
    const Edit edits[] = {
        {"cut", [](TMainForm& f) { f.EditCut1->trigger(); }},
        {"paste", [](TMainForm& f) {
             f.selectRow(1);
             f.EditPaste1->trigger();
         }},
        {"editor OK", [](TMainForm& f) {
             f.selectRow(4);
             // Works the open editor from inside its event loop: picks an entry, then calls the OK
             // slot by name, as these slots are reached through the meta-object and not through a
             // header.
             ModalCloser closer([](QDialog* d) {
                 d->findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setCurrentIndex(3);
                 QMetaObject::invokeMethod(d, "bOKClick");
             });
             f.EditSetup->trigger();
         }},
        {"editor Reset and OK", [](TMainForm& f) {
             // Row 2 holds the pasted command by now, so Reset has something to clear.
             f.selectRow(1);
             ModalCloser closer([](QDialog* d) {
                 QMetaObject::invokeMethod(d, "bDefaultClick");
                 QMetaObject::invokeMethod(d, "bOKClick");
             });
             f.EditSetup->trigger();
         }},
    };
    const QString file = writeSampleFile(QStringLiteral("doc.vkf"));
    auto form = makeForm();
    activate(*form);
    boxes.openAnswers << file;
    form->FileOpen1->trigger();
    // Fills the element clipboard for the later pastes. Copy is no edit, so both Undo and Redo
    // must still be off.
    form->EditCopy1->trigger();
    EXPECT_FALSE(form->EditUndo->isEnabled());
    EXPECT_FALSE(form->EditRedo->isEnabled());
    // states[0] is the image as opened and states[i] the one after edit i; four edits give five
    // states.
    QList<ConfigImage> states{form->configImage()};
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        form->selectRow(0);
        e.act(*form);
        ASSERT_NE(form->configImage(), states.last()) << "the edit changed nothing";
        states << form->configImage();
        EXPECT_TRUE(form->EditUndo->isEnabled());
        EXPECT_FALSE(form->EditRedo->isEnabled());
    }
    // Back to the file with Ctrl+Z, step by step, and forward again with both redo keys.
    activate(*form);
    // The last state is the present one, so undo begins with the one before it: four presses lead
    // through states 3, 2, 1 and 0.
    for (int i = states.size() - 2; i >= 0; --i) {
        QTest::keyClick(form->ListView1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(form->configImage(), states[i]) << "undo to " << i;
        // The row on screen has to follow the image, so its text is compared with a summary worked
        // out from the expected state.
        EXPECT_EQ(rowText(*form, 0), QString::fromStdString(elementSummary(states[i], ekInput, 0)));
    }
    EXPECT_FALSE(form->EditUndo->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + QDir::toNativeSeparators(file)) << "back to the saved state";
    for (int i = 1; i < states.size(); ++i) {
        // Steps 1 and 3 use Ctrl+Shift+Z, steps 2 and 4 Ctrl+Y, so both keys are shown to move
        // along the same history.
        if (i % 2)
            QTest::keyClick(form->ListView1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        else
            QTest::keyClick(form->ListView1, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(form->configImage(), states[i]) << "redo to " << i;
    }
    EXPECT_FALSE(form->EditRedo->isEnabled());
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" *")));

    // A new edit after an undo drops what could be redone.
    form->EditUndo->trigger();
    // Row 8 is empty, so the paste is a true change and not one that leaves the image as it was.
    form->selectRow(7);
    form->EditPaste1->trigger();
    EXPECT_FALSE(form->EditRedo->isEnabled());
}

// Cuts at even steps and pastes at odd ones switch the counter between 0 and 42, so each of the
// 120 steps is a change worth undoing.
TEST_F(MainFormTest, UndoKeepsAtLeastAHundredSteps)
{
    auto form = makeForm();
    form->TabControl1->setCurrentIndex(ekCounter);
    form->configImage().setCounterValue(0, 42);
    form->rebuildList();
    boxes.saveAnswers << path(QStringLiteral("h.vkf"));
    form->FileSave1->trigger();
    const ConfigImage saved = form->configImage();
    constexpr int steps = 120;
    for (int i = 0; i < steps; ++i)
        (i % 2 ? form->EditPaste1 : form->EditCut1)->trigger();
    for (int i = steps - 1; i >= 0; --i) {
        ASSERT_TRUE(form->EditUndo->isEnabled()) << "step " << i;
        form->EditUndo->trigger();
        // Undoing step i gives the value from before it. Before an odd step, a paste, the counter
        // was 0; before an even one, a cut, it was 42.
        EXPECT_EQ(form->configImage().counterValue(0), i % 2 ? 0 : 42) << "step " << i;
    }
    // The value set directly in the image is no undo step: the history ends at the saved state,
    // where Save is off again.
    EXPECT_FALSE(form->EditUndo->isEnabled());
    EXPECT_EQ(form->configImage(), saved);
    EXPECT_FALSE(form->FileSave1->isEnabled());
}

// ---- the list's columns, the start position, short-cuts from the log window ----

TEST_F(MainFormTest, NumberColumnStaysInViewAfterClickingTheLongestRow)
{
    auto form = makeForm();
    activate(*form);
    // The same long command in all lines of input 10 makes a summary wider than the list.
    for (int line = 0; line < inputCommandLines; ++line)
        form->configImage().setInputCommand(9, line, CommandSlot{84, 255});  // "Вычислить коррект. значение (84)"
    form->rebuildList();
    const QString summary = QString::fromStdString(elementSummary(form->configImage(), ekInput, 9));
    QTableWidget* list = form->ListView1;
    ASSERT_GT(QFontMetrics(list->font()).horizontalAdvance(summary), list->viewport()->width())
        << "the summary must be longer than the list is wide";
    // The long row comes first, then rows before and after it. Clicking near the right edge of a
    // value cell makes it current, and an item view may then scroll sideways to show it, which
    // would push the number column out of view.
    for (int row : {9, 0, 15}) {
        const QRect value = list->visualRect(list->model()->index(row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(value.right() - 5, value.center().y()));
        EXPECT_EQ(form->selectedRow(), row);
        EXPECT_EQ(list->columnViewportPosition(0), 0) << "row " << row;
        EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
        // The value column must end inside the viewport, so the long text is cut in the cell and
        // the tool tip carries it whole.
        EXPECT_LE(list->columnViewportPosition(1) + list->columnWidth(1), list->viewport()->width());
    }
    EXPECT_GE(list->columnWidth(0), QFontMetrics(list->font()).horizontalAdvance(QStringLiteral("24")));
    EXPECT_EQ(list->item(9, 1)->toolTip(), summary);
    EXPECT_EQ(list->item(9, 0)->text(), QStringLiteral("10"));
}

// A plain TEST, because placeOnScreen only calculates with rectangles and needs neither a form nor
// a folder.
TEST(StartPosition, TheWholeWindowLiesOnItsScreen)
{
    struct Case {
        const char* name;
        QRect frame;
        QRect screen;
        QPoint expected;
    };
    // A window that reaches too far is moved back by its size: 1280 - 1100 = 180 and 600 - 560 =
    // 40. On the left screen the right edge is at 0, so x is 0 - 686 = -686. For the oversized
    // window 800 - 900 is negative, and the screen's own corner wins. The last case raises y from
    // 10 to 30, the top of the usable area.
    const Case cases[] = {
        {"fits where designed", {197, 111, 686, 560}, {0, 0, 1920, 1040}, {197, 111}},
        {"too far right at 150 %", {197, 111, 1100, 840}, {0, 0, 1280, 1000}, {180, 111}},
        {"too far down", {197, 111, 686, 560}, {0, 0, 1024, 600}, {197, 40}},
        {"second screen to the left", {197, 111, 686, 560}, {-1280, 0, 1280, 1024}, {-686, 111}},
        {"larger than the screen keeps its corner on it", {197, 111, 900, 700}, {0, 0, 800, 600}, {0, 0}},
        {"screen with a panel on top", {197, 10, 686, 560}, {0, 30, 1920, 1010}, {197, 30}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeOnScreen(c.frame, c.screen), c.expected) << c.name;
}

// The order of the cases matters: Ctrl+X has to come before Ctrl+Z, because undo is enabled only
// once there is an edit to take back.
TEST_F(MainFormTest, ShortCutsWorkWhileTheLogWindowIsActive)
{
    struct Case {
        const char* keys;
        // A pointer to member, since the table is set up before the form exists; it is applied to
        // the form in the loop.
        QAction* TMainForm::*action;
    };
    const Case cases[] = {
        {"Ctrl+X", &TMainForm::EditCut1}, {"Ctrl+Z", &TMainForm::EditUndo}, {"Ctrl+S", &TMainForm::FileSave1},
        {"Ctrl+N", &TMainForm::FileNew1}, {"F12", &TMainForm::DeviceWrite},  {"Ctrl+R", &TMainForm::DeviceRead},
    };
    {  // the transfers must not reach a real serial port
        QFile settings(path(QStringLiteral("ramvel_tools.INI")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[PortPaths]\nCOM1=" + path(QStringLiteral("no-such-tty")).toUtf8() + "\n");
    }
    auto form = makeForm();
    form->configImage().setInputCommand(0, 0, CommandSlot{21, 3});
    form->rebuildList();
    form->ViewDataExchange->trigger();
    form->ComForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->ComForm));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        QAction* action = form.get()->*c.action;
        ASSERT_TRUE(action->isEnabled());
        QSignalSpy triggered(action, &QAction::triggered);
        const QKeyCombination key = QKeySequence(QString::fromLatin1(c.keys))[0];
        // The keys go to the log's text widget. Text widgets have their own meaning for keys such
        // as Ctrl+X and Ctrl+Z, so this shows that the main window's actions win there.
        QTest::keyClick(form->ComForm->RichEdit1, key.key(), key.keyboardModifiers());
        EXPECT_EQ(triggered.count(), 1);
    }
}

// ---- help and close ----

TEST_F(MainFormTest, HelpOpensTheReadmeOfTheCurrentFolderOrNothing)
{
    QDir::setCurrent(dir.path());
    auto form = makeForm();
    form->HelpContents1->trigger();
    EXPECT_TRUE(boxes.openedUrls.isEmpty()) << "no readme.txt anywhere: nothing happens";
    EXPECT_TRUE(boxes.boxes.isEmpty());

    QFile readme(path(QStringLiteral("readme.txt")));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    // An empty file will do: Help hands over its address and does not look inside.
    readme.close();
    form->HelpContents1->trigger();
    ASSERT_EQ(boxes.openedUrls.size(), 1);
    EXPECT_EQ(boxes.openedUrls[0], QUrl::fromLocalFile(QFileInfo(readme).absoluteFilePath()));
}

TEST_F(MainFormTest, ExitAsksAboutChangesAndWritesThePortSettings)
{
    auto form = makeForm();
    // Changed directly, with no command or refresh in between. The question must still come, so
    // closing has to look at the image itself and not at a flag set by the commands.
    form->configImage().setCounterValue(0, 1);
    boxes.answers = {BoxAnswer::no};
    form->FileExit1->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Сохранить изменения в noname?")});
    QFile settings(path(QStringLiteral("ramvel_tools.INI")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // Read from the disk after closing. No settings file was laid down in this test, so the three
    // values are the program's defaults.
    const QByteArray written = settings.readAll();
    EXPECT_TRUE(written.contains("[ComportSettings]"));
    EXPECT_TRUE(written.contains("Comport=0"));
    EXPECT_TRUE(written.contains("Baudrate=1"));
    EXPECT_TRUE(written.contains("Device=1"));
}

#ifndef Q_OS_WIN
TEST_F(MainFormTest, ExitOnAFullDiskWarnsNamingTheSettingsFileAndKeepsIt)
{
    // A small disk of its own inside the temporary folder, so filling it does not touch the rest
    // of the system.
    FullDisk disk(path(QStringLiteral("disk")).toStdString());
    const QString settingsPath = path(QStringLiteral("disk/ramvel_tools.INI"));
    // Holds more than the port settings. The final comparison covers the whole text, so a file cut
    // short or written only in part would be noticed.
    const QByteArray before = "[ComportSettings]\nComport=2\nBaudrate=3\nDevice=7\n[PortPaths]\nCOM3=/dev/ttyUSB0\n";
    {
        QFile file(settingsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // Built by hand, because makeForm would put the settings in the temporary folder and not on
    // the small disk.
    MainFormOptions options;
    options.settingsPath = settingsPath;
    auto form = std::make_unique<TMainForm>(options);
    form->show();
    ComportSettings changed = form->portSettings();
    changed.deviceAddress = 9;  // a change to write
    form->setPortSettings(changed);
    // Filled only now, after the settings have been written and read, and released right after
    // Exit, so that nothing but the write on closing meets the full disk.
    disk.fill();
    form->FileExit1->trigger();
    disk.release();
    // The failed write is reported but does not keep the window open.
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(boxes.boxes.size(), 1) << disk.describe();
    EXPECT_TRUE(boxes.boxes[0].text.contains(settingsPath)) << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::warning);
    QFile settings(settingsPath);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), before);
}
#endif

}  // namespace
