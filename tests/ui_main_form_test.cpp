// The main window through its actions, keys and mouse: list, editing, document
// commands, element clipboard, status bar, help and close.
#include "ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "files/config_file.h"
#include "model/summaries.h"
#include "tests/support/recording_dialogs.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const char* const clearedInput = "---; ---; ---; ---; ---; ---; ";
const char* const clearedOutput =
    "Порог1=0; Порог2=0;  Корр.=0; Нач.сост.=пасс.; Режим=абс.; Напр.=загр.; ---; ";
const char* const clearedTimer = "Время=0; ---; ";
const char* const clearedCounter = "Счетчик=0; ---; ";

// Closes every modal dialog that comes up (as its Cancel or its close box would)
// and notes its title, for as long as it lives.
class ModalCloser {
public:
    explicit ModalCloser(std::function<void(QDialog*)> how = [](QDialog* d) { d->reject(); })
        : how_(std::move(how))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                titles << dialog->windowTitle();
                how_(dialog);
            }
        });
        timer_.start(5);
    }
    QStringList titles;

private:
    std::function<void(QDialog*)> how_;
    QTimer timer_;
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousDir = QDir::currentPath();
    }
    void TearDown() override { QDir::setCurrent(previousDir); }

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

    static QString rowText(const TMainForm& form, int row) { return form.ListView1->item(row, 1)->text(); }

    RecordingDialogs boxes;
    QTemporaryDir dir;
    QString previousDir;
};

const char* const sampleInputRow = "Пуск Таймера (21) 3; ---; ---; ---; ---; ---; ";

// ---- start-up and the list ----

TEST_F(MainFormTest, StartsWithClearedInputsAndDefaultState)
{
    auto form = makeForm();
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
    EXPECT_TRUE(form->documentName().isEmpty());
    EXPECT_TRUE(form->configEmpty());
    EXPECT_EQ(form->exchangeMode(), emIdle);
    EXPECT_EQ(form->ListView1->horizontalHeaderItem(0)->text(), QStringLiteral("Номер"));
    EXPECT_EQ(form->ListView1->horizontalHeaderItem(1)->text(), QStringLiteral("Значение"));
}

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
        form->selectRow(5);
        form->TabControl1->setCurrentIndex(c.tab);
        EXPECT_EQ(form->TabControl1->tabText(c.tab), text(c.title));
        ASSERT_EQ(form->ListView1->rowCount(), c.rows);
        EXPECT_EQ(form->ListView1->item(c.rows - 1, 0)->text(), QString::number(c.rows));
        EXPECT_EQ(rowText(*form, c.rows - 1), text(c.summary));
        EXPECT_EQ(form->selectedRow(), 0);
    }
}

TEST_F(MainFormTest, StatusBarGivesPanelZeroAllButFiftyPixels)
{
    auto form = makeForm();
    form->resize(400, 300);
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
    form->setProgress(102);  // the last block of a transfer shows as full
    EXPECT_EQ(form->progressBar->value(), 100);
    form->hideProgress();
    EXPECT_TRUE(form->progressBar->isHidden());
}

// ---- actions, menus and short-cuts ----

TEST_F(MainFormTest, ActionsCarryTheirCaptionsHintsImagesAndShortCuts)
{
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
        {"DeviceCompare", "&Сравнить с терминалом", "Compare", "Compare file with device", -1, ""},
        {"ViewDataExchange", "Обмен &данными", "Communication data", "View data exchange between computer and device", 19, ""},
        {"ViewComportOptions", "&Настройка порта", "COM port options", "View COM port options", 17, ""},
        {"HelpContents1", "&Помощь", "Help", "Help Contents", 13, ""},
        {"HelpAbout1", "&О программе...", "About", "Displays program information, version number, and copyright", 12, ""},
    };
    auto form = makeForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* action = form->findChild<QAction*>(QString::fromLatin1(c.name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), text(c.caption));
        EXPECT_EQ(action->toolTip(), text(c.tip));
        EXPECT_EQ(action->statusTip(), text(c.status));
        EXPECT_EQ(action->shortcut().toString(), QString::fromLatin1(c.keys));
        EXPECT_EQ(action->property("imageIndex").isValid() ? action->property("imageIndex").toInt() : -1, c.image);
        EXPECT_EQ(action->icon().isNull(), c.image < 0);
        if (c.image >= 0) {
            EXPECT_FALSE(action->icon().pixmap(20, 20).isNull()) << "picture missing";
        }
    }
}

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
    ASSERT_EQ(menus.size(), 5);
    const QStringList titles = {"&Файл", "&Правка", "&Терминал", "&Настройка", "&Справка"};
    const QStringList items = {
        "FileNew1 FileOpen1 FileSave1 FileSaveAs1 - FileExit1",
        "EditSetup - EditCut1 EditCopy1 EditPaste1",
        "DeviceWrite DeviceRead DeviceCompare - WriteSelected ReadSelected - DeviceStart DeviceStop DeviceResetAll",
        "ViewDataExchange mComport mAssociate - mVerifyWrite mBackupWrite",
        "HelpContents1 HelpAbout1",
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(menus[i]->text(), titles[i]);
        EXPECT_EQ(names(menus[i]->menu()->actions()), items[i]);
    }
    EXPECT_EQ(menus[0]->statusTip(), QStringLiteral("File related commands"));
    EXPECT_EQ(menus[1]->statusTip(), QStringLiteral("Edit commands"));
    EXPECT_EQ(menus[4]->statusTip(), QStringLiteral("Help topics"));
    EXPECT_EQ(form->mComport->text(), QStringLiteral("&COM port"));
    EXPECT_EQ(form->mAssociate->text(), QStringLiteral("Associate .vkf files"));

    EXPECT_EQ(names(form->ToolBar1->actions()),
              "FileNew1 FileOpen1 FileSave1 - EditSetup EditCut1 EditCopy1 EditPaste1 - DeviceRead DeviceWrite "
              "DeviceStart DeviceStop DeviceResetAll - ViewDataExchange ViewComportOptions - HelpContents1 HelpAbout1");
    EXPECT_EQ(names(form->PopupMenu1->actions()),
              "EditSetup - EditCut1 EditCopy1 EditPaste1 - WriteSelected ReadSelected - DeviceStart DeviceStop");
}

TEST_F(MainFormTest, LettersRAndTStartTheSelectedTransfersOnly)
{
    {  // the transfers must not reach a real serial port
        QFile settings(path(QStringLiteral("ramvel_tools.INI")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[PortPaths]\nCOM1=" + path(QStringLiteral("no-such-tty")).toUtf8() + "\n");
    }
    auto form = makeForm();
    activate(*form);
    QSignalSpy readSelected(form->ReadSelected, &QAction::triggered);
    QSignalSpy writeSelected(form->WriteSelected, &QAction::triggered);
    QSignalSpy readAll(form->DeviceRead, &QAction::triggered);
    ModalCloser closer;

    QTest::keyClick(form->ListView1, Qt::Key_R);
    EXPECT_EQ(readSelected.count(), 1);
    QTest::keyClick(form->ListView1, Qt::Key_T);  // disabled until a whole transfer succeeded
    EXPECT_EQ(writeSelected.count(), 0);
    form->enableWriteSelected();
    QTest::keyClick(form->ListView1, Qt::Key_T);
    EXPECT_EQ(writeSelected.count(), 1);
    QTest::keyClick(form->ListView1, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(readAll.count(), 1);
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
             QWidget* viewport = f.ListView1->viewport();
             QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 3));
         }},
    };
    auto form = makeForm();
    activate(*form);
    form->TabControl1->setCurrentIndex(ekCounter);  // 8 rows leave empty space below
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        form->ListView1->clearSelection();
        ASSERT_EQ(form->selectedRow(), -1);
        ModalCloser closer;
        c.act(*form);
        EXPECT_EQ(closer.titles, QStringList{QStringLiteral("Конфигурация счетчика №1")});
        EXPECT_EQ(form->selectedRow(), 0);
    }
}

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
        boxes.saveAnswers << path(QStringLiteral("saved.vkf"));
        form->FileSave1->trigger();  // Save off
        ASSERT_FALSE(form->FileSave1->isEnabled());
        form->TabControl1->setCurrentIndex(ekTimer);
        form->selectRow(1);
        form->configImage().setTimerCommand(1, CommandSlot{11, 2});  // behind the list's back
        form->configImage().setTimerTime(1, 0.1f);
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
    EXPECT_TRUE(boxes.saveDialogs[0].fileName.isEmpty());
    EXPECT_EQ(QFileInfo(file).size(), configFileSize);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + file);
    EXPECT_EQ(form->documentName(), file);
    EXPECT_FALSE(form->FileSave1->isEnabled());
    EXPECT_TRUE(form->configEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());

    form->readAllSucceeded();  // a completed read of the whole configuration
    EXPECT_TRUE(form->FileSave1->isEnabled());
    EXPECT_FALSE(form->configEmpty());
}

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
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + file);
    EXPECT_EQ(form->documentName(), file);
    EXPECT_FALSE(form->configEmpty());

    form->selectRow(4);
    form->FileNew1->trigger();
    EXPECT_EQ(rowText(*form, 0), text(clearedInput));
    EXPECT_EQ(form->selectedRow(), 0);
    EXPECT_EQ(form->configImage(), ConfigImage());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + file);
    EXPECT_EQ(form->documentName(), QStringLiteral("noname"));
    EXPECT_TRUE(form->configEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(MainFormTest, SaveAfterNewAndAnEditWritesNonameInTheCurrentFolder)
{
    QDir::setCurrent(dir.path());
    auto form = makeForm();
    boxes.saveAnswers << path(QStringLiteral("a.vkf"));
    form->FileSave1->trigger();
    form->FileNew1->trigger();
    EXPECT_FALSE(form->FileSave1->isEnabled()) << "New leaves Save as it was";
    {
        ModalCloser closer;
        form->EditSetup->trigger();
    }
    ASSERT_TRUE(form->FileSave1->isEnabled());
    form->FileSave1->trigger();
    EXPECT_EQ(boxes.saveDialogs.size(), 1) << "no dialog for noname";
    EXPECT_EQ(QFileInfo(path(QStringLiteral("noname"))).size(), configFileSize);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - noname"));
    EXPECT_FALSE(form->FileSave1->isEnabled());
}

TEST_F(MainFormTest, OpeningAMissingNameKeepsTheImageAndSaveCreatesIt)
{
    auto form = makeForm();
    form->configImage().setInputCommand(0, 0, CommandSlot{21, 3});
    form->rebuildList();
    const QString file = path(QStringLiteral("new.vkf"));
    boxes.openAnswers << file;
    form->FileOpen1->trigger();
    EXPECT_EQ(rowText(*form, 0), text(sampleInputRow));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + file);
    EXPECT_FALSE(form->configEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());
    form->FileSave1->trigger();
    ConfigImage saved;
    ASSERT_EQ(loadConfigFile(file.toStdString(), saved), LoadResult::read);
    EXPECT_EQ(saved, form->configImage());
}

TEST_F(MainFormTest, OpenOfAnUnreadableFileWarnsAndChangesNothing)
{
    const QString unreadable = path(QStringLiteral("folder.vkf"));
    ASSERT_TRUE(QDir().mkpath(unreadable));
    auto form = makeForm();
    form->configImage().setInputCommand(0, 0, CommandSlot{21, 3});
    form->rebuildList();
    const DocumentState before = form->document();
    const ConfigImage image = form->configImage();

    boxes.openAnswers << unreadable;
    form->FileOpen1->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.contains(unreadable));
    EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::warning);
    EXPECT_EQ(boxes.boxes[0].owner, form.get());
    EXPECT_EQ(form->document(), before);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools"));
    EXPECT_EQ(form->configImage(), image);
    EXPECT_EQ(rowText(*form, 0), text(sampleInputRow));
}

TEST_F(MainFormTest, StartWithAnUnreadableFileWarnsAndStaysEmpty)
{
    const QString unreadable = path(QStringLiteral("folder.vkf"));
    ASSERT_TRUE(QDir().mkpath(unreadable));
    auto form = makeForm({unreadable});
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.contains(unreadable));
    EXPECT_TRUE(form->configEmpty());
}

TEST_F(MainFormTest, SaveThatCannotWriteWarnsAndChangesNothing)
{
    const QString goodFile = path(QStringLiteral("good.vkf"));
    const QString badFile = path(QStringLiteral("no-such-folder/bad.vkf"));
    struct Case { const char* how; std::function<void(TMainForm&)> act; };
    const Case cases[] = {
        {"Save As", [&](TMainForm& f) { boxes.saveAnswers << badFile; f.FileSaveAs1->trigger(); }},
        {"Save", [&](TMainForm& f) {
             QFile::remove(goodFile);
             ASSERT_TRUE(QDir().mkpath(goodFile));  // a folder where the file was
             f.FileSave1->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        QDir(goodFile).removeRecursively();
        auto form = makeForm();
        boxes.saveAnswers << goodFile;
        form->FileSave1->trigger();
        {
            ModalCloser closer;
            form->EditSetup->trigger();  // Save on again
        }
        const DocumentState before = form->document();
        ASSERT_TRUE(before.saveEnabled);
        boxes.clear();

        c.act(*form);
        ASSERT_EQ(boxes.boxes.size(), 1);
        const QString named = QString::fromLatin1(c.how) == QStringLiteral("Save") ? goodFile : badFile;
        EXPECT_TRUE(boxes.boxes[0].text.contains(named)) << boxes.boxes[0].text.toStdString();
        EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::warning);
        EXPECT_EQ(form->document(), before);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Vintaro tools - ") + goodFile);
        EXPECT_TRUE(form->FileSave1->isEnabled());
    }
}

// ---- element clipboard ----

TEST_F(MainFormTest, PasteOfANeverCopiedSlotClearsTheElement)
{
    struct Case { int tab; const char* cleared; std::function<void(ConfigImage&)> fill; };
    const Case cases[] = {
        {ekInput, clearedInput, [](ConfigImage& im) { im.setInputCommand(3, 5, CommandSlot{21, 3}); }},
        {ekOutput, clearedOutput,
         [](ConfigImage& im) {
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
        EXPECT_EQ(form->configImage(), ConfigImage());
    }
}

TEST_F(MainFormTest, CutThenPasteGivesTheElementBackWithoutTouchingSave)
{
    auto form = makeForm();
    ConfigImage& image = form->configImage();
    image.setInputCommand(2, 0, CommandSlot{21, 3});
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
    for (ElementField mask : {ElementField::initialStateMask, ElementField::dosingModeMask, ElementField::directionMask})
        EXPECT_EQ(image.mask(mask), (1u << 2) | (1u << 6) | (1u << 9));
    EXPECT_EQ(rowText(*form, 6), rowText(*form, 2));
}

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
    readme.close();
    form->HelpContents1->trigger();
    ASSERT_EQ(boxes.openedUrls.size(), 1);
    EXPECT_EQ(boxes.openedUrls[0], QUrl::fromLocalFile(QFileInfo(readme).absoluteFilePath()));
}

TEST_F(MainFormTest, ExitWritesThePortSettingsWithoutAsking)
{
    auto form = makeForm();
    form->configImage().setCounterValue(0, 1);  // unsaved changes are not asked about
    form->FileExit1->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.boxes.isEmpty());
    QFile settings(path(QStringLiteral("ramvel_tools.INI")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray written = settings.readAll();
    EXPECT_TRUE(written.contains("[ComportSettings]"));
    EXPECT_TRUE(written.contains("Comport=0"));
    EXPECT_TRUE(written.contains("Baudrate=1"));
    EXPECT_TRUE(written.contains("Device=1"));
}

}  // namespace
