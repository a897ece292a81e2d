// The window's program features: names in the list and the names file, the dock "Ссылки", the
// program check with Write all's question, and the passport as PDF (checked by its text).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QTextFrame>
#include <QTextTable>
#include <QTextDocument>
#include <QImage>
#include <QRegularExpression>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "files/config_file.h"
#include "files/names_file.h"
#include "simport/sim_transport.h"
#include "model/summaries.h"
#include "sim/sim_terminal.h"
#include "tests/support/readable_cells.h"
#include "tests/support/recording_dialogs.h"
#include "ui/check_form.h"
#include "ui/main_form.h"
#include "ui/references_dock.h"

namespace {

// Drives the main window through its actions and checks what a user would see or find on disk:
// names in the list, the references dock, the check window, message boxes and the exported
// passport. Tests of the first fixture build a small known program, usually save it into a
// temporary directory, open it in a fresh window and read back widgets, files or the text of the
// PDF. Answers to questions and file dialogs must be queued in the recorder before the action that
// asks for them. The device fixture adds a simulated terminal, whose image is compared with the
// program after an exchange has gone idle.
constexpr int nameColumn = 2;
constexpr int transferTimeoutMs = 30000;

// Input 3 starts timer 5 on line 2; timer 5 starts output 2.
ConfigImage plant()
{
    // Element and line positions are zero-based here, while a command's parameter is the one-based
    // number shown to the user. So position 4 in setTimerTime and setTimerCommand is the same
    // timer that CommandSlot{21, 5} refers to. Several tests rely on both conventions.
    ConfigImage image;
    image.setInputCommand(2, 1, CommandSlot{21, 5});
    image.setTimerTime(4, 1.5f);
    image.setTimerCommand(4, CommandSlot{11, 2});
    image.setThreshold1(1, 100.0f);
    return image;
}

// Shared set-up of the window tests. A form made by makeForm is a local of the test body, so it is
// destroyed before the recorder and the directory it uses.
class ProgramViewsTest : public ::testing::Test {
protected:
    // Arguments are passed on as the program's command line; a file path among them is opened
    // while the form is being made, so answers and files must be ready before this call. The form
    // is shown because later checks ask child windows whether they are visible, which is false
    // under a hidden parent.
    std::unique_ptr<TMainForm> makeForm(const QStringList& arguments = {})
    {
        MainFormOptions options;
        options.arguments = arguments;
        // Settings live in the test's own directory, so no test inherits the column, dock or port
        // state of another.
        options.settingsPath = path("ramvel_tools.INI");
        auto form = std::make_unique<TMainForm>(options);
        form->show();
        return form;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Writes the program and its names side by side and returns the program's path. The checks are
    // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    QString savePlant(const QString& name, const ElementNames& names = {})
    {
        const QString file = path(name);
        EXPECT_TRUE(saveConfigFile(file.toStdString(), plant()));
        EXPECT_TRUE(saveNamesFor(file.toStdString(), names));
        return file;
    }
    // Reads the cell even when the column is hidden; the item must exist, since it is dereferenced
    // without a check.
    static QString nameText(const TMainForm& form, int row) { return form.ListView1->item(row, nameColumn)->text(); }

    // Records each message box and file dialog and answers from queues: answers for questions,
    // openAnswers and saveAnswers for paths. Tests also read it to prove that nothing was asked.
    RecordingDialogs boxes;
    QTemporaryDir dir;
};

// The text of a PDF, whitespace removed (lines wrap inside table cells).
QString pdfText(const QString& pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    EXPECT_FALSE(tool.isEmpty()) << "pdftotext (poppler-utils) is missing";
    QProcess process;
    // The final dash sends the text to standard output, so no extra file is needed; -raw keeps the
    // text in the order of the page's content, which holds the words of a wrapped cell together.
    process.start(tool, {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(30000));
    QString text = QString::fromUtf8(process.readAllStandardOutput());
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// Expected strings need the same whitespace removal as pdfText's result, or a summary with blanks
// would never match.
QString squeezed(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// The widest dark horizontal line of a PDF page (a table's rule, thin and grey at this resolution), as a share of the page's width.
double widestRuleShare(const QString& pdf, int page)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    EXPECT_FALSE(tool.isEmpty()) << "pdftoppm (poppler-utils) is missing";
    QProcess process;
    // The same number for -f and -l limits the output to one page, so standard output holds a
    // single image. At 100 dots per inch an A4 page is about 827 pixels wide.
    process.start(tool, {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-gray"), QStringLiteral("-f"),
                         QString::number(page), QStringLiteral("-l"), QString::number(page), pdf});
    EXPECT_TRUE(process.waitForFinished(30000));
    QImage image;
    EXPECT_TRUE(image.loadFromData(process.readAllStandardOutput()));
    // A missing tool or page leaves a null image with width 0; returning here avoids the division
    // by zero below, and the caller's comparison fails as well.
    if (image.isNull())
        return 0;
    int widest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            // Counts neighbouring pixels darker than 200 and starts again at the first lighter
            // one, so a gap splits a line. A rule of 180 mm gives a run of about 709 pixels, and
            // 709 / 827 is about 0.86.
            run = qGray(image.pixel(x, y)) < 200 ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    }
    return double(widest) / image.width();
}

}  // namespace

// The column's logical index is 2 but its visual index is 1, so code that addresses cells must use
// nameColumn and not the position on the screen.
TEST_F(ProgramViewsTest, NameColumnIsHiddenUntilAnElementHasAName)
{
    auto form = makeForm();
    EXPECT_TRUE(form->ListView1->isColumnHidden(nameColumn));
    EXPECT_EQ(form->ListView1->horizontalHeader()->visualIndex(nameColumn), 1);  // after "Номер"
    EXPECT_EQ(form->ListView1->horizontalHeaderItem(nameColumn)->text(), QStringLiteral("Название"));

    form->selectRow(4);
    form->EditName->trigger();  // F2: the column shows and its cell is edited in place
    EXPECT_FALSE(form->ListView1->isColumnHidden(nameColumn));
    // The editor is looked up through the current index, so the action must have made the name
    // cell current and opened its editor before this line.
    auto* editor = qobject_cast<QLineEdit*>(form->ListView1->indexWidget(form->ListView1->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("  Кнопка   пуска "));  // typed with stray blanks
    QTest::keyClick(editor, Qt::Key_Return);
    // Outer blanks are dropped and inner runs become one blank, so the stored name differs from
    // the typed text; the list must show the stored form.
    EXPECT_EQ(form->elementNames().name(ekInput, 4), "Кнопка пуска");
    EXPECT_EQ(nameText(*form, 4), QStringLiteral("Кнопка пуска"));
    // A name counts as a change of the document even though the program itself is untouched.
    EXPECT_TRUE(form->document().saveEnabled);
    EXPECT_TRUE(form->windowTitle().endsWith(" *"));

    // Names are per tab: the timers show none, the column stays since an input has one.
    form->TabControl1->setCurrentIndex(ekTimer);
    EXPECT_FALSE(form->ListView1->isColumnHidden(nameColumn));
    // Row 4 was named as an input; the same row number on the timers' tab must not pick that name
    // up.
    EXPECT_EQ(nameText(*form, 4), QString());
}

TEST_F(ProgramViewsTest, EditorCaptionShowsTheName)
{
    auto form = makeForm();
    form->TabControl1->setCurrentIndex(ekTimer);
    form->setElementName(ekTimer, 4, QStringLiteral("Выдержка"));
    QStringList titles;
    // Schedules the closing of the next modal dialog. It has to be called before the action,
    // because the trigger does not return until the dialog is closed, and the timer fires inside
    // the dialog's own event loop.
    auto closeEditor = [&] {
        QTimer::singleShot(0, [&] {
            // If no dialog is open, nothing is recorded and the comparison of the titles at the
            // end fails.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                titles << dialog->windowTitle();
                dialog->reject();
            }
        });
    };
    form->selectRow(4);
    closeEditor();
    form->EditSetup->trigger();
    form->selectRow(5);
    closeEditor();
    form->EditSetup->trigger();
    // Row 4 is timer 5 and has a name, so the dash and the name follow; row 5 is timer 6 without
    // one, so the caption ends at the number.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Конфигурация таймера №5 — Выдержка"),
                                   QStringLiteral("Конфигурация таймера №6")}));
}

TEST_F(ProgramViewsTest, WriteQuestionNamesTheFirstThreeErrors)
{
    ConfigImage image;
    // Five counters with a command that the check rejects give five errors: three are listed and
    // the remaining two are only counted.
    for (int i = 0; i < 5; ++i)
        image.setCounterCommand(i, CommandSlot{20, 1});
    image.setInputCommand(0, 0, CommandSlot{21, 9});  // a notice: not among the errors shown
    const QString text = writeWithErrorsQuestion(checkProgram(image), ElementNames());
    EXPECT_EQ(text.count(QStringLiteral("Ошибка — ")), 3);
    EXPECT_FALSE(text.contains(QStringLiteral("Замечание")));
    // The rest is 5 - 3 = 2. If the notice were counted among the errors, this would read 3.
    EXPECT_TRUE(text.contains(QStringLiteral("… и ещё 2.")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Всё равно записать программу в терминал?")));
}

TEST_F(ProgramViewsTest, UndoAndRedoOfANameEdit)
{
    auto form = makeForm();
    form->setElementName(ekInput, 2, QStringLiteral("Пуск"));
    // Name edits go through the same undo and redo actions as the edits of the program.
    ASSERT_TRUE(form->EditUndo->isEnabled());
    form->EditUndo->trigger();
    EXPECT_EQ(form->elementNames().name(ekInput, 2), "");
    // Undo took away the only name, so the column hides again; redo below must bring back both the
    // name and the column.
    EXPECT_TRUE(form->ListView1->isColumnHidden(nameColumn));
    form->EditRedo->trigger();
    EXPECT_EQ(form->elementNames().name(ekInput, 2), "Пуск");
    EXPECT_EQ(nameText(*form, 2), QStringLiteral("Пуск"));
    EXPECT_FALSE(form->ListView1->isColumnHidden(nameColumn));
}

TEST_F(ProgramViewsTest, OpenLoadsNamesAndSaveAsMovesBothFiles)
{
    ElementNames names;
    // The names file separates its fields with tabs, so a tab or backslash inside a name has to
    // survive writing and reading unchanged.
    names.set(ekInput, 2, {"Кнопка\tпуска \\ стоп", ""});
    const QString a = savePlant(QStringLiteral("a.vkf"), names);
    auto form = makeForm();
    boxes.openAnswers << a;
    form->FileOpen1->trigger();
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.texts().join('\n').toStdString();
    EXPECT_EQ(form->elementNames(), names);
    EXPECT_FALSE(form->ListView1->isColumnHidden(nameColumn));
    // Loading names fills the list without marking the document as changed.
    EXPECT_FALSE(form->windowTitle().endsWith(" *"));

    form->setElementName(ekTimer, 4, QStringLiteral("Выдержка"));
    boxes.saveAnswers << path(QStringLiteral("b.vkf"));
    form->FileSaveAs1->trigger();
    ElementNames back;
    // The file is read back from disk, independently of the window, to prove that Save As wrote
    // the names beside the new program file.
    ASSERT_TRUE(loadNamesFor(path(QStringLiteral("b.vkf")).toStdString(), back).present);
    EXPECT_EQ(back, form->elementNames());
    EXPECT_EQ(back.name(ekTimer, 4), "Выдержка");
    // The whole entry is compared here, not just its name, so anything else stored with it must
    // survive too.
    EXPECT_EQ(back.at(ekInput, 2), names.at(ekInput, 2));
    ElementNames old;
    loadNamesFor(a.toStdString(), old);
    EXPECT_EQ(old, names);  // the old document's names stay with it

    // No names any more: Save removes the names file.
    form->setElementName(ekTimer, 4, QString());
    form->TabControl1->setCurrentIndex(ekInput);
    form->setElementName(ekInput, 2, QString());
    // No save answer is queued: after Save As the document is b.vkf, and a plain Save goes there.
    form->FileSave1->trigger();
    // An empty names file left behind would be a stale companion of the program, so its absence is
    // checked while the program file itself must remain.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.vkn"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("b.vkf"))));
    EXPECT_TRUE(form->ListView1->isColumnHidden(nameColumn));
}

TEST_F(ProgramViewsTest, MalformedNamesFileIsReportedWithItsLine)
{
    const QString file = savePlant(QStringLiteral("p.vkf"));
    QFile names(path(QStringLiteral("p.vkn")));
    ASSERT_TRUE(names.open(QIODevice::WriteOnly));
    names.write("# Vintaro tools names 1\ninput\t1\tOK\nvalve\t1\tx\n");
    names.close();
    auto form = makeForm({file});
    ASSERT_EQ(boxes.boxes.size(), 1);
    // The message puts the file's line number at the start of its own line, counted from 1 with
    // the header included.
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("\n3: "))) << boxes.boxes[0].text.toStdString();
    // One bad line does not discard the good ones. The file counts elements from 1, so its input 1
    // is row 0.
    EXPECT_EQ(form->elementNames().name(ekInput, 0), "OK");
}

TEST_F(ProgramViewsTest, NewClearsNamesAndTheClipboardCarriesThem)
{
    auto form = makeForm();
    form->setElementName(ekInput, 0, QStringLiteral("Первый"));
    // The clipboard actions work on the selected row, so the selection has to be set before each
    // of them.
    form->selectRow(0);
    form->EditCopy1->trigger();
    form->selectRow(7);
    form->EditPaste1->trigger();
    EXPECT_EQ(form->elementNames().name(ekInput, 7), "Первый");
    form->selectRow(0);
    form->EditCut1->trigger();
    // Cut takes the name along with the row's content, and one undo gives it back.
    EXPECT_EQ(form->elementNames().name(ekInput, 0), "");
    form->EditUndo->trigger();
    EXPECT_EQ(form->elementNames().name(ekInput, 0), "Первый");

    // The form has unsaved names, so New first asks about saving; the answer must be queued before
    // the trigger.
    boxes.answers << BoxAnswer::no;  // don't save
    form->FileNew1->trigger();
    EXPECT_TRUE(form->elementNames().empty());
    EXPECT_TRUE(form->ListView1->isColumnHidden(nameColumn));
}

TEST_F(ProgramViewsTest, ReferencesDockListsBothWaysAndGoesToTheElement)
{
    auto form = makeForm({savePlant(QStringLiteral("p.vkf"))});
    form->setElementName(ekTimer, 4, QStringLiteral("Выдержка"));
    EXPECT_TRUE(form->ReferencesDock->isHidden());
    // The dock starts hidden; its own toggle action is used, as the menu would do it.
    form->ReferencesDock->toggleViewAction()->trigger();
    ASSERT_TRUE(form->ReferencesDock->isVisible());
    // Going to an element switches the tab and selects the row in one step, and the dock then
    // lists the references of that element.
    form->goToElement(ekTimer, 4);
    EXPECT_EQ(form->currentTab(), ekTimer);
    EXPECT_EQ(form->selectedRow(), 4);
    QListWidget* list = form->ReferencesDock->list();
    QStringList lines;
    for (int k = 0; k < list->count(); ++k)
        lines << list->item(k)->text();
    const QString all = lines.join('\n');
    // Who refers to timer 5: the line in input 3 that starts it.
    EXPECT_TRUE(all.contains(QStringLiteral("вход 3, строка 2: Пуск Таймера (21) 5"))) << all.toStdString();
    // What timer 5 refers to: the output its own command starts.
    EXPECT_TRUE(all.contains(QStringLiteral("Пуск алгоритма Выхода (11) 2 → выход 2"))) << all.toStdString();

    // A double-click on "вход 3 …" goes to input 3 on the inputs' tab.
    QListWidgetItem* input3 = nullptr;
    for (int k = 0; k < list->count(); ++k)
        if (list->item(k)->text().contains(QStringLiteral("вход 3")))
            input3 = list->item(k);
    ASSERT_NE(input3, nullptr);
    // The signal is emitted directly instead of simulating the mouse, so only the reaction to a
    // double-click is tested.
    emit list->itemDoubleClicked(input3);
    EXPECT_EQ(form->currentTab(), ekInput);
    // Input 3 of the text is row 2, because rows count from 0.
    EXPECT_EQ(form->selectedRow(), 2);
}

TEST_F(ProgramViewsTest, ReferencesDockFollowsTheSelection)
{
    auto form = makeForm({savePlant(QStringLiteral("p.vkf"))});
    form->ReferencesDock->toggleViewAction()->trigger();
    ASSERT_TRUE(form->ReferencesDock->isVisible());
    // Reads the list anew at each call, so each check sees the dock as it is after the latest
    // selection.
    const auto shown = [&] {
        QStringList lines;
        QListWidget* list = form->ReferencesDock->list();
        for (int k = 0; k < list->count(); ++k)
            lines << list->item(k)->text();
        return lines.join('\n');
    };
    form->ListView1->setFocus();
    // Input 1 has no command in this program, so the dock must not mention the timer yet; this
    // gives the later checks something to differ from.
    form->selectRow(0);
    EXPECT_FALSE(shown().contains(QStringLiteral("таймер 5"))) << shown().toStdString();
    // The arrow keys move the selection to input 3, which starts timer 5.
    QTest::keyClick(form->ListView1, Qt::Key_Down);
    // Two presses from row 0 end on row 2.
    QTest::keyClick(form->ListView1, Qt::Key_Down);
    ASSERT_EQ(form->selectedRow(), 2);
    EXPECT_TRUE(shown().contains(QStringLiteral("таймер 5"))) << shown().toStdString();
    // A click on another row follows too.
    const QRect row0 = form->ListView1->visualItemRect(form->ListView1->item(0, 0));
    // The rectangle is in the viewport's coordinates, so the click must be sent to the viewport
    // and not to the table itself.
    QTest::mouseClick(form->ListView1->viewport(), Qt::LeftButton, {}, row0.center());
    ASSERT_EQ(form->selectedRow(), 0);
    EXPECT_FALSE(shown().contains(QStringLiteral("таймер 5"))) << shown().toStdString();
}

// Long texts are read whole: an output's row scrolls once "Название" takes its room, a finding
// wraps in the check's window, which has its own close button.
TEST_F(ProgramViewsTest, LongRowsAndFindingsAreReadWhole)
{
    ConfigImage faulty = plant();
    // Each output gets the long command, so each row of the tab is put to the test and not only
    // the named one.
    for (int i = 0; i < rowCount(ekOutput); ++i)
        faulty.setOutputCommand(i, CommandSlot{84, 255});  // the longest command of all
    // Guarantees at least one finding on a counter, which later gets a long name.
    faulty.setCounterCommand(5, CommandSlot{20, 1});
    const QString file = path(QStringLiteral("f.vkf"));
    ASSERT_TRUE(saveConfigFile(file.toStdString(), faulty));
    auto form = makeForm({file});
    // A fixed small size makes the texts too long for their cells whatever the default size is.
    form->resize(670, 500);
    // Naming one output is enough to show the column, which narrows the room for the summaries in
    // all rows.
    form->setElementName(ekOutput, 3, QStringLiteral("Дозатор компонента 3 линии смешивания"));
    form->TabControl1->setCurrentIndex(ekOutput);
    // The layout follows the resize through events; measuring before they are handled would use
    // the old widths.
    QCoreApplication::processEvents();
    QTableWidget* list = form->ListView1;
    ASSERT_FALSE(list->isColumnHidden(nameColumn));
    for (int row = 0; row < list->rowCount(); ++row)
        EXPECT_TRUE(wholeTextReadable(*list, list->model()->index(row, 1), false)) << "row " << row;

    // The run of twelve letters without a blank gives the finding a wide word besides its many
    // short ones, so wrapping is tested on both.
    form->setElementName(ekCounter, 5, QString::fromStdString(std::string(12, 'N')) +
                                           QStringLiteral(" счетчик отвесов на второй линии упаковки готовой продукции"));
    form->CheckProgram->trigger();
    TCheckForm* check = form->CheckForm.get();
    ASSERT_TRUE(check->isVisible());
    check->resize(400, 300);
    QCoreApplication::processEvents();
    QListWidget* findings = check->list();
    ASSERT_GE(findings->count(), 1);
    for (int k = 0; k < findings->count(); ++k)
        EXPECT_TRUE(wholeTextReadable(*findings, findings->model()->index(k, 0), true))
            << findings->item(k)->text().toStdString();
    QPushButton* close = nullptr;
    for (QPushButton* button : check->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Закрыть"))
            close = button;
    ASSERT_NE(close, nullptr);
    // The window is still used on the next line, so closing must hide it and not delete it.
    close->click();
    EXPECT_FALSE(check->isVisible());
}

TEST_F(ProgramViewsTest, CheckListsFindingsAndGoesToTheRow)
{
    ConfigImage faulty = plant();
    // The only fault added to an otherwise faultless program, hence exactly one finding below.
    // Position 5 is counter 6 in the text.
    faulty.setCounterCommand(5, CommandSlot{20, 1});
    const QString file = path(QStringLiteral("f.vkf"));
    ASSERT_TRUE(saveConfigFile(file.toStdString(), faulty));
    auto form = makeForm({file});
    form->CheckProgram->trigger();
    // Findings go to the check window, without a message box; only a program with no findings gets
    // a box.
    EXPECT_TRUE(boxes.boxes.isEmpty());
    ASSERT_TRUE(form->CheckForm->isVisible());
    QListWidget* list = form->CheckForm->list();
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("Ошибка — счетчик 6: Код команды 20")));
    emit list->itemDoubleClicked(list->item(0));
    EXPECT_EQ(form->currentTab(), ekCounter);
    EXPECT_EQ(form->selectedRow(), 5);

    auto clean = makeForm({savePlant(QStringLiteral("c.vkf"))});
    clean->CheckProgram->trigger();
    // The recorder is shared by both forms and was empty before, so the single box must come from
    // the second form.
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, noFindingsText);
    EXPECT_EQ(boxes.boxes[0].caption, checkCaption);
}

// Adds the simulated terminal to the window tests. The ports are switched over before the test
// body makes its form and are switched back after that form is gone.
class ProgramViewsDeviceTest : public ProgramViewsTest {
protected:
    void SetUp() override
    {
        setSimulatedPorts(true);
        // Asked for only after simulation is on. The assertion keeps the test body from running
        // with a null pointer; TearDown still runs then.
        terminal = simulatedTerminal();
        ASSERT_NE(terminal, nullptr);
    }
    void TearDown() override { setSimulatedPorts(false); }
    // Runs the event loop until the exchange has ended or the time is up. It returns true at once
    // if no exchange has started, so callers must compare the terminal's or the form's data
    // afterwards.
    static bool waitForIdle(const TMainForm& form)
    {
        return QTest::qWaitFor([&] { return form.exchangeMode() == emIdle; }, transferTimeoutMs);
    }
    // Points at the simulation's terminal and does not own it. Tests read and set its image
    // directly, without passing through the form.
    SimTerminal* terminal = nullptr;
};

TEST_F(ProgramViewsDeviceTest, WriteAllOfAProgramWithErrorsAsksFirst)
{
    ConfigImage faulty = plant();
    faulty.setInputCommand(0, 0, CommandSlot{21, 40});  // no timer 40
    const QString file = path(QStringLiteral("f.vkf"));
    ASSERT_TRUE(saveConfigFile(file.toStdString(), faulty));
    // Starts the terminal from an empty image, so anything written against the answer "no" would
    // show.
    terminal->image() = ConfigImage();
    auto form = makeForm({file});

    boxes.answers << BoxAnswer::no;
    form->DeviceWrite->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("В программе есть ошибки:\nОшибка — вход 1, строка 1: ")))
        << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(boxes.boxes[0].buttons, BoxButtons::yesNo);
    EXPECT_EQ(form->exchangeMode(), emIdle);
    EXPECT_EQ(terminal->image(), ConfigImage());  // nothing written

    // Forgets the first question, so that the second run starts with a fresh record and only its
    // own answer.
    boxes.clear();
    boxes.answers << BoxAnswer::yes;
    form->DeviceWrite->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    // With "yes" the program arrives as it is, including the faulty command.
    EXPECT_EQ(terminal->image(), faulty);
}

TEST_F(ProgramViewsDeviceTest, CleanProgramIsWrittenWithoutTheQuestionAndAReadKeepsNames)
{
    auto form = makeForm({savePlant(QStringLiteral("p.vkf"))});
    form->setElementName(ekInput, 2, QStringLiteral("Пуск"));
    form->DeviceWrite->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    // Other boxes may appear after the write; only the question about errors is ruled out.
    for (const BoxRequest& box : boxes.boxes)
        EXPECT_FALSE(box.text.contains(QStringLiteral("ошибки"))) << box.text.toStdString();
    EXPECT_EQ(terminal->image(), plant());

    // Changes the terminal behind the form's back, so that the read has something new to bring.
    terminal->image().setTimerTime(0, 2.0f);
    form->DeviceRead->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    EXPECT_EQ(form->configImage().timerTime(0), 2.0f);
    // Names are no part of the terminal's image; a read replaces the program and must leave them
    // alone.
    EXPECT_EQ(form->elementNames().name(ekInput, 2), "Пуск");
    EXPECT_EQ(nameText(*form, 2), QStringLiteral("Пуск"));
    EXPECT_TRUE(form->passportHtmlText().contains(QStringLiteral("Прочитано из терминала")));
}

TEST_F(ProgramViewsDeviceTest, PassportOriginFollowsTheDocument)
{
    terminal->image() = plant();
    auto form = makeForm();
    form->DeviceRead->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    // Taken right after the read, because the passport must still show this value once the program
    // has changed.
    const QString readPrint = form->documentFingerprint();
    QString html = form->passportHtmlText();
    EXPECT_TRUE(html.contains(QStringLiteral("<th>Прочитано из терминала</th>"))) << html.toStdString();

    // An edit after the read: read, then changed, with the fingerprint of what was read.
    form->setElementName(ekInput, 0, QStringLiteral("Пуск"));
    EXPECT_TRUE(form->passportHtmlText().contains(QStringLiteral("<th>Прочитано из терминала</th>")));  // names are not read
    // A copy of what was read, to be put back below.
    const ConfigImage before = form->configImage();
    // Changes the image directly, past the editors, so the row has to be refreshed by hand.
    form->configImage().setTimerTime(0, 3.0f);
    form->refreshRow(ekTimer, 0);
    html = form->passportHtmlText();
    EXPECT_TRUE(html.contains(QStringLiteral("Прочитано из терминала, затем изменено"))) << html.toStdString();
    EXPECT_TRUE(html.contains("<td>" + readPrint + "</td>")) << html.toStdString();
    // Putting the values back restores the plain origin: "changed" depends on the present content
    // compared with what was read, not on whether an edit ever took place.
    form->configImage() = before;
    EXPECT_TRUE(form->passportHtmlText().contains(QStringLiteral("<th>Прочитано из терминала</th>")));

    // A file handed to the running window replaces the read's origin.
    const QString file = savePlant(QStringLiteral("handed.vkf"));
    // Queued before the call, since the form holds unsaved changes when the file is handed over.
    boxes.answers << BoxAnswer::no << BoxAnswer::no;  // do not save the read
    form->openHandedFiles({file});
    ASSERT_EQ(form->documentName(), file);
    html = form->passportHtmlText();
    EXPECT_FALSE(html.contains(QStringLiteral("Прочитано из терминала"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Открыто из файла ") + QDir::toNativeSeparators(file))) << html.toStdString();

    form->FileNew1->trigger();
    html = form->passportHtmlText();
    EXPECT_FALSE(html.contains(QStringLiteral("Открыто из файла"))) << html.toStdString();
    // A new document has no origin, so neither the file nor the earlier read may linger in the
    // passport.
    EXPECT_FALSE(html.contains(QStringLiteral("Прочитано из терминала"))) << html.toStdString();
}

// On paper: tables as wide as the page between its margins, each repeating its header row on
// a new page; the masks under their Russian names.
TEST_F(ProgramViewsTest, PassportTablesFillTheWidthRepeatTheirHeaderAndNameTheMasks)
{
    auto form = makeForm({savePlant(QStringLiteral("plant.vkf"))});
    const QString html = form->passportHtmlText();
    for (const char* name : {"Начальное состояние", "Режим дозирования", "Направление"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(name))) << name;
    for (const char* name : {"initialStateMask", "dosingModeMask", "directionMask"})
        EXPECT_FALSE(html.contains(QString::fromUtf8(name))) << name;

    QTextDocument document;
    // Qt's own document class parses the HTML, so the header rows are counted as the rich-text
    // engine understands them and not by searching for tags.
    document.setHtml(html);
    int tables = 0;
    // Visits the direct children of the root frame; a table nested in another one would not be
    // counted.
    for (QTextFrame* frame : document.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            ++tables;
            // Qt repeats a table's header rows on each page the table reaches, so one header row
            // is what makes the heading come back.
            EXPECT_EQ(table->format().headerRowCount(), 1) << "table " << tables;
        }
    EXPECT_GE(tables, 7);

    boxes.saveAnswers << path(QStringLiteral("plant.pdf"));
    form->FileExportPdf->trigger();
    ASSERT_TRUE(boxes.boxes.isEmpty()) << boxes.texts().join('\n').toStdString();
#ifdef Q_OS_WIN
    // Checks just the file's signature here; the skip below then ends the test before the page is
    // measured.
    QFile pdf(path(QStringLiteral("plant.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    GTEST_SKIP() << "the page is measured with pdftoppm, a Linux program that a test under wine cannot wait on";
#endif
    // A4 is 210 mm wide; between margins of 15 mm 180 mm (86 %) are left.
    EXPECT_GT(widestRuleShare(path(QStringLiteral("plant.pdf")), 1), 0.84);
}

// A port chosen beyond the nine names (COM10, kept behind COM1) is named in the passport as chosen.
TEST_F(ProgramViewsDeviceTest, PassportNamesThePortAsChosen)
{
    auto form = makeForm();
    // Starts from the form's present settings, so that only the port differs and the speed stays
    // as the passport prints it.
    ComportSettings settings = form->portSettings();
    // Index 0 alone would mean COM1; the path list maps that name to COM10, and the passport must
    // follow the choice and not the index.
    settings.portIndex = 0;
    settings.portPaths = {{QStringLiteral("COM1"), QStringLiteral("COM10")}};
    settings.portChoice = QStringLiteral("COM10");
    form->setPortSettings(settings);
    form->DeviceRead->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    const QString html = form->passportHtmlText();
    EXPECT_TRUE(html.contains(QStringLiteral("<td>COM10</td><td>9600</td>"))) << html.toStdString();
    // The closing tag matters: without it, COM1 would also be found inside COM10.
    EXPECT_FALSE(html.contains(QStringLiteral("<td>COM1</td>"))) << html.toStdString();
}

TEST_F(ProgramViewsTest, PassportPdfHoldsEveryRowsSummaryAndName)
{
    const QString file = savePlant(QStringLiteral("plant.vkf"));
    auto form = makeForm();
    boxes.openAnswers << file;
    form->FileOpen1->trigger();
    form->setElementName(ekTimer, 4, QStringLiteral("Выдержка"));
    form->setElementName(ekCounter, 7, QStringLiteral("Отвесы"));
    form->setElementName(ekInput, 0, QStringLiteral("Датчик уровня бункера 2"));

    boxes.saveAnswers << path(QStringLiteral("plant.pdf"));
    form->FileExportPdf->trigger();
    ASSERT_EQ(boxes.saveDialogs.size(), 1);
    // The dialog proposes the document's own name with the extension replaced: chopped(4) removes
    // ".vkf" before ".pdf" is added.
    EXPECT_EQ(boxes.saveDialogs[0].fileName, file.chopped(4) + ".pdf");
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.texts().join('\n').toStdString();
    QFile pdf(path(QStringLiteral("plant.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");

    const QString text = pdfText(pdf.fileName());
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i) {
            // The expected text is computed from a fresh plant(), not taken from the form, so a
            // loss on the way through the file or the window would show too.
            const QString summary = squeezed(QString::fromStdString(elementSummary(plant(), kind, i)));
            EXPECT_TRUE(text.contains(summary)) << kind << " " << i << " " << summary.toStdString();
        }
    // Written without blanks, since pdfText removes them from the page's text.
    for (const char* name : {"Выдержка", "Отвесы", "Датчикуровнябункера2", "Паспортпрограммы", "Проверкапрограммы"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(text.contains(QStringLiteral("вход3,строка2")));  // the cross-reference
    // The path of the opened file is printed too; it is squeezed because the temporary directory's
    // path may hold blanks or wrap in its cell.
    EXPECT_TRUE(text.contains(squeezed(file))) << text.left(400).toStdString();
}
