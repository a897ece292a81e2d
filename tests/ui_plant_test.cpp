// The plant window against three lines of simulated terminals, and the window's
// journal of writes: opening (and refusing) a plant, checking all with the window
// usable and stoppable, a write after its question, the report, the journal window,
// and every kind of write of the main window in the journal.
#include "ui/main_form.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "link/write_journal.h"
#include "model/fingerprint.h"
#include "tests/plant_fixture.h"
#include "tests/support/recording_dialogs.h"
#include "ui/compare_form.h"
#include "ui/journal_form.h"
#include "ui/plant_form.h"

namespace {

// One minute, in milliseconds, as the limit of a single wait. qWaitFor returns as soon as its
// condition holds, so only a stuck run uses all of it, and then the test fails instead of hanging.
constexpr int runTimeoutMs = 60000;

// Each test gets its own simulators, dialog recorder and main window. Tests drive the window
// through its actions, answer its dialogs in advance through boxes, and then read the table, the
// recorded boxes and the files on disk.
class PlantWindow : public ::testing::Test {
protected:
    PlantSims sims;
    RecordingDialogs boxes;
    // Declared last, so it is destroyed first: the window goes while the simulators and the dialog
    // recorder it works with still exist. Keep this order when adding members.
    std::unique_ptr<TMainForm> form;

    // A failed ASSERT in here keeps the test body from running, so the tests may use form without
    // checking it.
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(sims.start(why)) << why;
        // Tests count journal entries exactly, so entries left by an earlier test would break
        // them. It also leaves the path free for the test that puts a folder there.
        QFile::remove(defaultJournalPath());
        // The main window talks to terminal 5 of line 3.
        const QString settings = sims.path(QStringLiteral("ramvel_tools.INI"));
        // COM1 is mapped to the link path of line3. The journal test for the main window later
        // expects that mapped path in the entries, not the name COM1.
        ASSERT_TRUE(writeAll(settings, "[ComportSettings]\nDevice=5\nFastExchange=1\n[PortPaths]\nCOM1=" +
                                           QByteArray::fromStdString(sims.line3.linkPath()) + "\n"));
        MainFormOptions options;
        options.settingsPath = settings;
        // The main window starts with vesy5.vkf as its document, so a Write all from it is
        // expected to carry the fingerprint of files[5].
        options.arguments = {sims.path(QStringLiteral("vesy5.vkf"))};
        form = std::make_unique<TMainForm>(options);
        form->show();
    }
    TPlantForm& plantWindow() { return *form->PlantForm; }
    // Takes the same route as a user: the menu action asks for a file and gets the prepared
    // answer. made() is tested before plantWindow() dereferences the form, so a failed opening
    // gives false here.
    bool openThePlant()
    {
        boxes.openAnswers = {sims.plantPath};
        form->FileOpenPlant->trigger();
        return form->PlantForm.made() && plantWindow().isVisible();
    }
    // item() returns null for a cell that was never filled, so the row must exist before this is
    // called. That is why the row count is asserted first where it is in question.
    QString cell(int row, int column) { return plantWindow().ListView1->item(row, column)->text(); }
    // Runs the event loop while waiting, so the window keeps handling its events. It returns true
    // at once if no run has started, so a test that depends on a run being under way asserts
    // running() first.
    bool waitIdle() { return QTest::qWaitFor([&] { return !plantWindow().running(); }, runTimeoutMs); }
    // The main window has two kinds of work, the plain exchange and the terminal check, and both
    // must be at rest. Waiting on one alone could let the next action start while the other is
    // still busy.
    bool waitMainIdle()
    {
        return QTest::qWaitFor([&] { return form->exchangeMode() == emIdle && form->terminalCheck()->isIdle(); },
                               runTimeoutMs);
    }
};

TEST_F(PlantWindow, OpensAPlantWithARowPerTerminalAndRemembersIt)
{
    ASSERT_TRUE(openThePlant());
    TPlantForm& plant = plantWindow();
    EXPECT_EQ(plant.windowTitle(), QStringLiteral("Участок: Цех 2"));
    ASSERT_EQ(plant.ListView1->rowCount(), 5);
    EXPECT_EQ(cell(1, TPlantForm::cLine), QStringLiteral("Линия 1"));
    EXPECT_EQ(cell(1, TPlantForm::cNumber), QStringLiteral("2"));
    EXPECT_EQ(cell(1, TPlantForm::cName), QStringLiteral("Весы 2"));
    EXPECT_EQ(cell(1, TPlantForm::cFile), QStringLiteral("vesy2.vkf"));
    // sims.files is indexed by terminal number, while table rows count from 0: row 1 is terminal
    // 2, hence files[2].
    EXPECT_EQ(cell(1, TPlantForm::cFilePrint).toStdString(), fingerprintText(sims.files[2]));
    EXPECT_EQ(cell(1, TPlantForm::cState), QStringLiteral("не проверен"));
    // Progress is kept per line, not per terminal: five rows, but three bars.
    EXPECT_EQ(plant.lineProgress.size(), 3u);
    EXPECT_EQ(form->recentPlants(), QStringList{sims.plantPath});
    // While the plant is open, the main window's writes go to its journal too.
    EXPECT_EQ(form->journalPaths(), (QStringList{defaultJournalPath(), plantJournalPath(sims.plantPath)}));

    // "Открыть": the terminal's file in the main window.
    plant.selectTerminal(1);
    plant.OpenFile->trigger();
    EXPECT_EQ(form->documentName(), sims.path(QStringLiteral("vesy2.vkf")));
    EXPECT_TRUE(form->configImage() == sims.files[2]);

    // A file that is no plant is refused with the place and the reason; the plant shown stays.
    const QString bad = sims.path(QStringLiteral("bad.vkplant"));
    // Both terminals are number 1 on line A. The message must point at the second one, and since
    // the index counts from 0 that is terminals[1].
    ASSERT_TRUE(writeAll(bad, R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}], "terminals": [{"line": "A", "number": 1, "file": "a.vkf"}, {"line": "A", "number": 1, "file": "b.vkf"}]})"));
    boxes.clear();
    EXPECT_FALSE(form->openPlant(bad));
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("terminals[1].number: terminal 1 is on the line \"A\" twice")))
        << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(plant.ListView1->rowCount(), 5);
    // A refused plant must not enter the recent list either.
    EXPECT_EQ(form->recentPlants(), QStringList{sims.plantPath});

    plant.close();
    // Closing the plant window takes the plant's journal off the list again, so later writes of
    // the main window go to the default journal alone.
    EXPECT_EQ(form->journalPaths(), QStringList{defaultJournalPath()});
}

TEST_F(PlantWindow, CheckAllShowsEachStateWhileTheWindowStaysUsable)
{
    ASSERT_TRUE(openThePlant());
    TPlantForm& plant = plantWindow();
    plant.CheckAll->trigger();
    // The action returns with the run still going. Without this check, waitIdle() below could
    // succeed on a run that never began.
    ASSERT_TRUE(plant.running());
    EXPECT_FALSE(plant.CheckAll->isEnabled());
    EXPECT_TRUE(plant.StopRun->isEnabled());
    // Usable meanwhile: a row is selected and the report made.
    plant.selectTerminal(2);
    EXPECT_EQ(plant.selectedTerminal(), 2);
    EXPECT_TRUE(plant.reportHtml().contains(QStringLiteral("Весы 3")));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(cell(0, TPlantForm::cState), QStringLiteral("совпадает"));
    // The simulated terminal 2 holds files[1], while the plant gives it files[2]. The two differ
    // in two elements, which the report below names: Выход 1 and Таймер 1.
    EXPECT_EQ(cell(1, TPlantForm::cState), QStringLiteral("отличается: 2 элементов"));
    EXPECT_EQ(cell(1, TPlantForm::cTerminalPrint).toStdString(), fingerprintText(sims.files[1]));
    EXPECT_EQ(cell(2, TPlantForm::cState), QStringLiteral("совпадает"));
    // Row 3 is terminal 4 on Линия 2. Its silence is a result like the others: the run goes on,
    // row 4 is still checked and the bars still reach their maximum.
    EXPECT_EQ(cell(3, TPlantForm::cState), QStringLiteral("нет ответа"));
    EXPECT_EQ(cell(4, TPlantForm::cState), QStringLiteral("совпадает"));
    EXPECT_NE(cell(4, TPlantForm::cChecked), QStringLiteral("—"));
    // A check only reads, so it fills the time of checking but leaves the backup column at its
    // dash.
    EXPECT_EQ(cell(4, TPlantForm::cBackedUp), QStringLiteral("—"));
    for (QProgressBar* bar : plant.lineProgress)
        EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(plant.CheckAll->isEnabled());
    // Differences and silence are shown in the table only; a check of the whole plant raises no
    // message box.
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.texts().join('\n').toStdString();

    // Kept beside the plant: a plant opened again shows the same.
    EXPECT_EQ(readPlantStates(plantStatePath(sims.plantPath)).value(QStringLiteral("Линия 2/4")).state, PlantState::silent);

    // The report: every terminal with its state, the elements of the one that differs.
    const QString html = plant.reportHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("нет ответа")));
    EXPECT_TRUE(html.contains(QStringLiteral("Весы 2 (Линия 1, терминал 2): Выход 1, Таймер 1"))) << html.toStdString();
    // One answer for each of the two triggers below, in this order: the first report is saved as
    // HTML, the second as PDF. The HTML file must equal the text taken above.
    boxes.saveAnswers = {sims.path(QStringLiteral("report.html")), sims.path(QStringLiteral("report.pdf"))};
    plant.Report->trigger();
    plant.Report->trigger();
    EXPECT_EQ(QString::fromUtf8(readAll(sims.path(QStringLiteral("report.html")))), html);
    EXPECT_TRUE(readAll(sims.path(QStringLiteral("report.pdf"))).startsWith("%PDF"));
}

TEST_F(PlantWindow, StopEndsTheRunInTheMiddle)
{
    ASSERT_TRUE(openThePlant());
    TPlantForm& plant = plantWindow();
    // Stopping from the signal that terminal 0 has finished fixes the moment without a timed
    // sleep. It is connected before the run starts so that the signal cannot be missed.
    QObject::connect(&plant.runner(), &PlantRunner::terminalFinished, &plant, [&plant](const PlantOutcome& o) {
        if (o.terminal == 0)
            plant.StopRun->trigger();
    });
    plant.CheckAll->trigger();
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(cell(0, TPlantForm::cState), QStringLiteral("не проверен"));  // it ended, and stopped the run
    // Rows 0 and 1 share Линия 1, whose terminals are taken one after another, so the stop comes
    // before row 1 has its turn. Row 4 is on another line, which works at the same time.
    EXPECT_EQ(cell(1, TPlantForm::cState), QStringLiteral("не проверен"));  // never started
    EXPECT_EQ(cell(4, TPlantForm::cState), QStringLiteral("не проверен"));  // stopped while reading
    EXPECT_FALSE(plant.StopRun->isEnabled());
}

TEST_F(PlantWindow, WriteAsksNamingTerminalAndFileThenWritesAndJournals)
{
    ASSERT_TRUE(openThePlant());
    TPlantForm& plant = plantWindow();
    // Terminal 2 is chosen because its contents differ from its file, so the write has a visible
    // effect: files[1] before, files[2] after.
    plant.selectTerminal(1);
    boxes.answers = {BoxAnswer::no};
    plant.WriteTerminal->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("Весы 2 (Линия 1, терминал 2)")));
    EXPECT_TRUE(boxes.boxes[0].text.contains(QDir::toNativeSeparators(sims.path(QStringLiteral("vesy2.vkf")))));
    EXPECT_FALSE(plant.running());  // answered no

    boxes.clear();
    // No answer is prepared this time and the write goes ahead. Two boxes are expected: the
    // question, then the result.
    plant.WriteTerminal->trigger();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(boxes.boxes.size(), 2) << boxes.texts().join('\n').toStdString();
    EXPECT_TRUE(boxes.boxes[1].text.contains(QStringLiteral("прочитан обратно: совпадает"))) << boxes.boxes[1].text.toStdString();
    EXPECT_EQ(cell(1, TPlantForm::cState), QStringLiteral("совпадает"));
    EXPECT_NE(cell(1, TPlantForm::cBackedUp), QStringLiteral("—"));
    ConfigImage saved;
    ASSERT_EQ(loadConfigFile(sims.file(QStringLiteral("saved2.vkf")), saved), LoadResult::read);
    // The saved image must be files[2], which was written, and not files[1], which the terminal
    // held before.
    EXPECT_TRUE(saved == sims.files[2]);

    // One write, one entry in each of the two journals, with the same terminal and fingerprints.
    for (const QString& journal : {plantJournalPath(sims.plantPath), defaultJournalPath()}) {
        const JournalRead read = readJournal(journal);
        ASSERT_EQ(read.entries.size(), 1u) << journal.toStdString();
        EXPECT_EQ(read.entries[0].terminal, 2);
        EXPECT_EQ(read.entries[0].before.toStdString(), fingerprintText(sims.files[1]));
        EXPECT_EQ(read.entries[0].after.toStdString(), fingerprintText(sims.files[2]));
    }
    // "Журнал записей": the plant's journal, filtered by terminal and date.
    plant.JournalView->trigger();
    TJournalForm& journal = *plant.journalForm();
    EXPECT_EQ(journal.ListView1->rowCount(), 1);
    journal.seTerminal->setValue(3);
    EXPECT_EQ(journal.ListView1->rowCount(), 0);
    journal.seTerminal->setValue(2);
    EXPECT_EQ(journal.ListView1->rowCount(), 1);
    journal.cbSince->setChecked(true);
    // The terminal filter is back at 2, which matched a moment ago, so the empty list is due to
    // the date alone: the write was made before tomorrow.
    journal.deSince->setDate(QDate::currentDate().addDays(1));
    EXPECT_EQ(journal.ListView1->rowCount(), 0);
}

TEST_F(PlantWindow, AWriteIsJournaledWithThePortItRanOn)
{
    // Line 1 named COM2, which the window's settings map to line 1's device.
    const QString line1 = QString::fromStdString(sims.line1.linkPath());
    // The plant file names its ports by device path. The path is replaced before the plant is
    // opened, since opening is what reads the file.
    ASSERT_TRUE(writeAll(sims.plantPath, readAll(sims.plantPath).replace(line1.toUtf8(), "COM2")));
    // A local copy: changes to it reach the window only through setPortSettings(), which is why
    // that is called after each change.
    ComportSettings settings = form->portSettings();
    settings.portPaths[QStringLiteral("COM2")] = line1;
    form->setPortSettings(settings);
    ASSERT_TRUE(openThePlant());
    TPlantForm& plant = plantWindow();
    plant.selectTerminal(1);
    plant.WriteTerminal->trigger();
    // The remapping below proves something only if it happens during the write, so a write that
    // has already ended must fail the test here.
    ASSERT_TRUE(plant.running());
    // COM2 mapped elsewhere while the write goes on: the journal names the port written through.
    settings.portPaths[QStringLiteral("COM2")] = sims.path(QStringLiteral("elsewhere"));
    form->setPortSettings(settings);
    ASSERT_TRUE(waitIdle());
    const JournalRead read = readJournal(plantJournalPath(sims.plantPath));
    ASSERT_EQ(read.entries.size(), 1u);
    // Three values could turn up here: the name COM2, the new mapping, or the device used. Only
    // the last is right, so the port has to be fixed when the write starts.
    EXPECT_EQ(read.entries[0].port.toStdString(), line1.toStdString());
    EXPECT_EQ(read.entries[0].baud, 115200);
    EXPECT_EQ(read.entries[0].terminal, 2);
    EXPECT_EQ(read.entries[0].result, QStringLiteral("ok"));
}

TEST_F(PlantWindow, FindTerminalsOffersTheNewOnesAsRows)
{
    ASSERT_TRUE(openThePlant());
    TPlantForm& plant = plantWindow();
    plant.FindTerminals->trigger();
    // The search counts as a run: it blocks Check all, and waitIdle() covers it too.
    EXPECT_TRUE(plant.running());
    EXPECT_FALSE(plant.CheckAll->isEnabled());
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Найдены терминалы, которых нет в участке:\nЛиния 2: терминал 9\n")))
        << boxes.boxes[0].text.toStdString();
    ASSERT_EQ(plant.ListView1->rowCount(), 6);
    // The file name is built from the line name and the number, here Линия 2 and 9. No such file
    // exists yet, so the fingerprint column says so instead of showing a fingerprint.
    EXPECT_EQ(cell(5, TPlantForm::cFile), QStringLiteral("Линия 2-9.vkf"));
    EXPECT_EQ(cell(5, TPlantForm::cFilePrint), QStringLiteral("нет файла"));
    Plant written;
    QString error;
    // Read back from disk: accepting the offer must change the plant file, not just the table. The
    // new terminal comes last, at index 5.
    ASSERT_TRUE(readPlant(sims.plantPath, written, error)) << error.toStdString();
    ASSERT_EQ(written.terminals.size(), 6u);
    EXPECT_EQ(written.terminals[5].number, 9);
    EXPECT_EQ(written.terminals[5].line, QStringLiteral("Линия 2"));
}

TEST_F(PlantWindow, CompareShowsTheExistingCompareWindow)
{
    ASSERT_TRUE(openThePlant());
    TPlantForm& plant = plantWindow();
    plant.selectTerminal(1);
    plant.CompareTerminal->trigger();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(plant.compareForm()->isVisible());
    // The same number of differing elements as the check of the whole plant reports for terminal
    // 2.
    EXPECT_EQ(plant.compareForm()->ListView1->rowCount(), 2);
}

TEST_F(PlantWindow, EveryWriteOfTheWindowIsJournaled)
{
    const QString journal = defaultJournalPath();
    form->DeviceStart->trigger();
    // Each write must end before the next is triggered. This also fixes the order of the entries,
    // which are checked by index below.
    ASSERT_TRUE(waitMainIdle());
    form->DeviceResetAll->trigger();
    ASSERT_TRUE(waitMainIdle());
    // Enabled by hand, so the trigger does not depend on what the window has enabled at this
    // point.
    form->WriteSelected->setEnabled(true);
    form->WriteSelected->trigger();
    ASSERT_TRUE(waitMainIdle());
    form->DeviceWrite->trigger();
    ASSERT_TRUE(waitMainIdle());
    // A checked Write all (read back), and a restore of a backup.
    form->mVerifyWrite->trigger();
    form->DeviceWrite->trigger();
    ASSERT_TRUE(waitMainIdle());
    const QString backup = sims.path(QStringLiteral("vesy1.vkf"));
    // Called directly with the image and the file name. The entry must name this file, not
    // vesy5.vkf, which is the open document.
    form->terminalCheck()->restore(ExchangeJob{form->portSettings(), 0, 0}, sims.files[1], backup);
    ASSERT_TRUE(waitMainIdle());
    const JournalRead read = readJournal(journal);
    // Start, reset, write of the selected, Write all twice, and restore: six writes, six entries.
    ASSERT_EQ(read.entries.size(), 6u) << boxes.texts().join('\n').toStdString();
    EXPECT_EQ(read.entries[4].operation, QStringLiteral("write-all"));
    EXPECT_EQ(read.entries[4].after.toStdString(), fingerprintText(sims.files[5]));
    EXPECT_EQ(read.entries[5].operation, QStringLiteral("restore"));
    EXPECT_EQ(read.entries[5].file, backup);
    EXPECT_EQ(read.entries[5].fingerprint.toStdString(), fingerprintText(sims.files[1]));
    EXPECT_EQ(read.entries[0].operation, QStringLiteral("start"));
    EXPECT_EQ(read.entries[0].element, QStringLiteral("input 1"));
    EXPECT_EQ(read.entries[1].operation, QStringLiteral("reset"));
    EXPECT_EQ(read.entries[2].operation, QStringLiteral("write-selected"));
    EXPECT_EQ(read.entries[3].operation, QStringLiteral("write-all"));
    EXPECT_EQ(read.entries[3].file, sims.path(QStringLiteral("vesy5.vkf")));
    EXPECT_EQ(read.entries[3].fingerprint.toStdString(), fingerprintText(sims.files[5]));
    for (const JournalEntry& e : read.entries) {
        EXPECT_EQ(e.terminal, 5);
        EXPECT_EQ(e.port.toStdString(), sims.line3.linkPath());
        EXPECT_EQ(e.result, QStringLiteral("ok"));
    }
    // The main window shows the same journal, filtered by terminal.
    form->FileJournal->trigger();
    TJournalForm& view = *form->JournalForm;
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.ListView1->rowCount(), 6);
    view.seTerminal->setValue(4);
    view.refresh();
    EXPECT_EQ(view.ListView1->rowCount(), 0);
}

TEST_F(PlantWindow, AJournalThatCannotBeWrittenAsksBeforeTheWrite)
{
    // SetUp removed any journal file, so a folder can be made at its path. A folder cannot be
    // opened for writing as a file.
    QDir().mkpath(defaultJournalPath());  // a folder where the journal should be
    boxes.answers = {BoxAnswer::no};
    form->DeviceStart->trigger();
    ASSERT_TRUE(waitMainIdle());
    // After a no, the question stays the only box: nothing was written, so there is no missing
    // entry to report.
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Журнал записей не может быть записан:"))) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.endsWith(QStringLiteral("Записать в терминал без записи в журнал?")));
    EXPECT_EQ(boxes.boxes[0].buttons, BoxButtons::yesNo);

    // Yes: written, and the journal's failure said afterwards.
    boxes.clear();
    form->DeviceStart->trigger();
    // Box 0 is the question and box 1 the notice that follows the write. The wait is for the boxes
    // themselves, since boxes[1] is read below and must exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() >= 2; }, runTimeoutMs));
    ASSERT_TRUE(waitMainIdle());
    EXPECT_TRUE(boxes.boxes[1].text.startsWith(QStringLiteral("Запись не внесена в журнал записей:"))) << boxes.boxes[1].text.toStdString();
}

}  // namespace
