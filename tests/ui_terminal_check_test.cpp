// The window and what the terminal holds: compare with the terminal, the fingerprint in the
// status bar, verify after writing and the backup with its restore, against the in-process
// simulated terminal and ramvel_sim.
#include "ui/main_form.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "files/config_file.h"
#include "simport/sim_transport.h"
#include "model/fingerprint.h"
#include "model/image_compare.h"
#include "model/summaries.h"
#include "sim/sim_terminal.h"
#include "ui/communication_data.h"
#include "ui/compare_form.h"
#include "ui/exchange_boxes.h"
#include "tests/support/readable_cells.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_images.h"

namespace {

// Upper bound for each wait on an exchange. qWaitFor returns as soon as its condition holds, so
// only a hung exchange costs the full 60 seconds.
constexpr int chainTimeoutMs = 60000;

// Gives each test a temporary folder of its own for settings, images and backups, and a recorder
// that stands in for message boxes. A form made in a test body is destroyed before TearDown runs,
// so the ports and the environment are put back only when no window uses them.
class TerminalCheckWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The backups' folder lies below the data folder of each system: here, data/.
        oldDataHome = qgetenv(dataHomeVariable);
        // The variable belongs to the whole process, so it is changed before a form is made and
        // put back in TearDown; otherwise later tests would look for their data below a deleted
        // folder.
        qputenv(dataHomeVariable, dir.filePath(QStringLiteral("data")).toUtf8());
    }
    void TearDown() override
    {
        // Runs after every test of the fixture, including those that talk to a simulator process
        // and never switched the simulated ports on.
        setSimulatedPorts(false);
        qputenv(dataHomeVariable, oldDataHome);
    }

#ifdef Q_OS_WIN
    static constexpr const char* dataHomeVariable = "APPDATA";
#else
    static constexpr const char* dataHomeVariable = "XDG_DATA_HOME";
#endif

    QString path(const QString& name) const { return dir.filePath(name); }
    // Returns the full path so that the call can stand directly in a list of arguments. A failed
    // save is recorded without ending the test, because ASSERT macros cannot be used in a function
    // that returns a value.
    QString saved(const QString& name, const ConfigImage& image) const
    {
        EXPECT_TRUE(saveConfigFile(path(name).toStdString(), image));
        return path(name);
    }
    // Replaces the whole file: WriteOnly truncates it, so keys of an earlier case do not survive.
    // The QFile closes on return, which puts the text on disk before a form reads it. A failed
    // open leaves this helper only, not the calling test.
    void writeSettingsFile(const QByteArray& text)
    {
        QFile file(path(QStringLiteral("ramvel_tools.INI")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The form gets the same path that writeSettingsFile fills, so settings must be written before
    // this call. The arguments act as the command line: a file name there becomes the open
    // document.
    std::unique_ptr<TMainForm> makeForm(const QStringList& arguments = {})
    {
        MainFormOptions options;
        options.settingsPath = path(QStringLiteral("ramvel_tools.INI"));
        options.arguments = arguments;
        auto form = std::make_unique<TMainForm>(options);
        form->show();
        return form;
    }
    // Runs an action that starts a chain and waits (bounded) for `count` chains to end.
    static bool runChains(TMainForm& form, QAction* action, int count = 1)
    {
        int finished = 0;
        // Connected before the trigger, so a chain that ends at once is still counted.
        const QMetaObject::Connection connection =
            QObject::connect(form.terminalCheck(), &TerminalCheck::finished, [&] { ++finished; });
        action->trigger();
        // Both conditions are needed: the signal alone could come while an exchange is still
        // active, and an idle form alone could mean that nothing has started yet or that a second
        // chain is about to follow.
        const bool done =
            QTest::qWaitFor([&] { return finished >= count && form.exchangeMode() == emIdle; }, chainTimeoutMs);
        // The lambda holds a reference to the local counter, so it must not outlive this call; the
        // form does, and may run further chains.
        QObject::disconnect(connection);
        return done;
    }
    static QString logText(const TMainForm& form) { return form.ComForm->RichEdit1->toPlainText(); }

    // Holds the boxes shown, in order, and the answers queued for them. Tests clear it after
    // opening a document so that later checks see only the boxes of the exchange.
    RecordingDialogs boxes;
    QTemporaryDir dir;
    QByteArray oldDataHome;
};

}  // namespace

// Runs a comparison three times against the same simulated terminal, with a new form each time.
// The state of the window is noted before the comparison and checked after it, and only then is
// the result form looked at.
TEST_F(TerminalCheckWindow, CompareReadsTheTerminalAndLeavesTheDocumentAlone)
{
    setSimulatedPorts(true);
    SimTerminal* terminal = simulatedTerminal();
    ASSERT_NE(terminal, nullptr);
    const ConfigImage document = randomImage(3);
    const QString file = saved(QStringLiteral("plant.vkf"), document);

    struct Case {
        const char* name;
        ConfigImage onTerminal;
        // The number written as Device in the settings. The terminal answers to 1; asking for 9
        // produces the case without an answer.
        int address;
        QStringList kinds;  // the table's first column; empty and "identical" when equal
    };
    // The kinds stand in the order of the table's rows, because row n is checked against entry n.
    // The second case has five of them, which is also the number in the expected verdict.
    const Case cases[] = {
        {"identical", document, 1, {}},
        {"one difference in each kind", changedInEveryKind(document), 1,
         {"Вход", "Выход", "Таймер", "Счетчик", "Маски"}},
        {"no answer", document, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal->image() = c.onTerminal;
        writeSettingsFile("[ComportSettings]\nDevice=" + QByteArray::number(c.address) + "\n");
        auto form = makeForm({file});
        // Leaves the window in a state other than its initial one: a list rebuilt or switched by
        // the comparison would lose row 4, and the later check would notice.
        form->TabControl1->setCurrentIndex(ekTimer);
        form->selectRow(4);
        const QString caption = form->windowTitle();
        const QString name = form->documentName();
        const bool saveEnabled = form->FileSave1->isEnabled();
        EXPECT_EQ(form->documentFingerprint(), fingerprintOf(document));
        boxes.clear();

        ASSERT_TRUE(runChains(*form, form->DeviceCompare)) << logText(*form).toStdString();

        // The document, its name, its state and its list are as they were.
        EXPECT_TRUE(form->configImage() == document);
        EXPECT_EQ(form->documentName(), name);
        EXPECT_FALSE(form->configEmpty());
        EXPECT_EQ(form->windowTitle(), caption);
        EXPECT_EQ(form->FileSave1->isEnabled(), saveEnabled);
        EXPECT_EQ(form->selectedRow(), 4) << "the list is not rebuilt";
        EXPECT_EQ(form->documentFingerprint(), fingerprintOf(document));
        EXPECT_TRUE(form->progressBar->isHidden());

        const CheckResult& result = form->terminalCheck()->lastResult();
        // Without an answer there is nothing to compare: one warning box, the compare form stays
        // closed, and the table checks below are skipped.
        if (c.address != 1) {
            ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Ошибка: нет ответа.")});
            EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Ошибка"));
            EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::warning);
            EXPECT_FALSE(form->CompareForm->isVisible());
            EXPECT_EQ(result.outcome, CheckOutcome::readFailed);
            continue;
        }
        EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.texts().join('\n').toStdString();
        ASSERT_TRUE(form->CompareForm->isVisible());
        EXPECT_EQ(form->CompareForm->windowTitle(), QStringLiteral("Сравнение с терминалом"));
        EXPECT_EQ(form->CompareForm->lDocument->text(), QStringLiteral("Документ: ") + fingerprintOf(document));
        EXPECT_EQ(form->CompareForm->lTerminal->text(), QStringLiteral("Терминал 1: ") + fingerprintOf(c.onTerminal));
        QTableWidget* table = form->CompareForm->ListView1;
        ASSERT_EQ(table->rowCount(), c.kinds.size());
        if (c.kinds.isEmpty()) {
            EXPECT_EQ(form->CompareForm->lVerdict->text(), QStringLiteral("Программы совпадают"));
            continue;
        }
        EXPECT_EQ(form->CompareForm->lVerdict->text(), QStringLiteral("Различаются элементы: 5"));
        for (int row = 0; row < table->rowCount(); ++row) {
            EXPECT_EQ(table->item(row, 0)->text(), c.kinds[row]);
            // Table rows and result.differences run in parallel, so one row number serves both.
            const ElementDifference& d = result.differences[static_cast<std::size_t>(row)];
            // A masks row is checked by its kind only; the number and the two summaries below are
            // for rows that stand for a single element.
            if (d.kind == masksKind)
                continue;
            // Indexes count from 0 and the table from 1, so the output with index 9 is shown as
            // 10.
            EXPECT_EQ(table->item(row, 1)->text(), QString::number(d.index + 1));
            EXPECT_EQ(table->item(row, 2)->text(), QString::fromStdString(elementSummary(document, d.kind, d.index)));
            EXPECT_EQ(table->item(row, 3)->text(),
                      QString::fromStdString(elementSummary(c.onTerminal, d.kind, d.index)));
        }
        EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("10"));  // output 10
    }
}

// Starts from a form without a file, whose fingerprint is a fixed text, then follows the two check
// options from the settings file through the menu and back into the file.
TEST_F(TerminalCheckWindow, FingerprintFollowsEditsAndTheChecksAreKeptInTheSettings)
{
    writeSettingsFile("[ComportSettings]\nVerifyWrite=1\n");
    auto form = makeForm();
    EXPECT_EQ(form->documentFingerprint(), QStringLiteral("C34F1651"));
    EXPECT_TRUE(form->mVerifyWrite->isChecked());
    EXPECT_FALSE(form->mBackupWrite->isChecked());
    // Changes the image directly, past the window's editors; the fingerprint asked for after the
    // tab change must already include the new counter value.
    form->configImage().setCounterValue(0, 5);
    form->TabControl1->setCurrentIndex(ekCounter);
    EXPECT_EQ(form->documentFingerprint(), fingerprintOf(form->configImage()));
    EXPECT_NE(form->documentFingerprint(), QStringLiteral("C34F1651"));

    // Both items sit under "&Настройка" and go to the settings file at close.
    QMenu* setup = form->menuBar()->actions()[3]->menu();
    EXPECT_TRUE(setup->actions().contains(form->mVerifyWrite));
    EXPECT_TRUE(setup->actions().contains(form->mBackupWrite));
    // Each trigger flips its item, verify from on to off and backup from off to on, so the saved
    // file is tested for both directions.
    form->mVerifyWrite->trigger();
    form->mBackupWrite->trigger();
    EXPECT_FALSE(form->writeChecks().verify);
    EXPECT_TRUE(form->writeChecks().backup);
    form->close();
    // The form is closed and destroyed before the file is read, so the values come from the disk
    // and not from a live window.
    form.reset();
    const ComportSettings settings = readSettings(path(QStringLiteral("ramvel_tools.INI")));
    EXPECT_FALSE(settings.verifyWrite);
    EXPECT_TRUE(settings.backupWrite);
}

// Uses a separate simulator process that acknowledges writes but stores something else, so that
// only the read after the write can reveal the difference.
TEST_F(TerminalCheckWindow, VerifyAfterWriteReportsTheElementsTheTerminalStoredOtherwise)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--save", sim.path("saved.vkf"), "--fault-bad-store", "1"})) << sim.error();
    // Maps the port name COM1 to the simulator's link, which exists only once the process has
    // started; hence the settings follow start().
    writeSettingsFile("[ComportSettings]\nVerifyWrite=1\n[PortPaths]\nCOM1=" + QByteArray::fromStdString(sim.linkPath()) +
                      "\n");
    const ConfigImage document = randomImage(8);
    auto form = makeForm({saved(QStringLiteral("plant.vkf"), document)});
    boxes.clear();
    // Writing and reading back form a single chain with one finished signal, so the default count
    // of 1 covers both.
    ASSERT_TRUE(runChains(*form, form->DeviceWrite)) << logText(*form).toStdString();

    // Every write was acknowledged and stored inverted: every element differs.
    const CheckResult& result = form->terminalCheck()->lastResult();
    EXPECT_EQ(result.outcome, CheckOutcome::verifyDiffers);
    EXPECT_EQ(result.differences.size(), 64u + 3u);
    // A random program has errors: Write all asked first (answered yes), then the check reports.
    ASSERT_EQ(boxes.boxes.size(), 2) << boxes.texts().join('\n').toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("В программе есть ошибки:")));
    // Only the beginning is compared, as the list of elements goes on after the first two.
    EXPECT_TRUE(boxes.boxes[1].text.startsWith(
        QStringLiteral("Проверка записи: программа терминала отличается от документа.\nЭлементы: Вход 1, Вход 2")))
        << boxes.boxes[1].text.toStdString();
    EXPECT_EQ(boxes.boxes[1].icon, BoxIcon::warning);
    EXPECT_FALSE(boxes.texts().contains(QStringLiteral("Запись прошла успешно")));
    EXPECT_TRUE(form->CompareForm->isVisible());
    EXPECT_EQ(form->CompareForm->ListView1->rowCount(), 64 + 3);
    EXPECT_TRUE(form->configImage() == document);
}

// The whole path of a failed write: the old program is saved, the write breaks off, the user
// accepts the offer, and the backup goes back to the terminal. It runs without and with
// verification, which changes only the read after the restore and the texts about it.
TEST_F(TerminalCheckWindow, ABackupBeforeWritingIsWrittenBackAfterAFailedWrite)
{
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "with Проверять запись" : "without Проверять запись");
        boxes.clear();
        // Removes the backup of the previous pass; the check below expects exactly one file in the
        // folder.
        QDir(path(QStringLiteral("data"))).removeRecursively();
        const ConfigImage old = randomImage(21);
        // The backup reads in transactions 1-41; block 5 of the write (47) and its three repetitions get no answer.
        SimProcess sim;
        // Beside the simulator: a folder both it and (under wine) the test reach.
        const QString oldFile = QString::fromStdString(sim.path("old.vkf"));
        ASSERT_TRUE(saveConfigFile(sim.path("old.vkf"), old));
        // The 41 reads of the backup come first. With blocks counted from 0, block 0 of the write
        // is transaction 42 and block 5 is 42 + 5 = 47. Numbers 47 to 50 cover the first try and
        // its three repetitions, so the write gives up, while the restore from 51 on is answered.
        // The process is new in each pass, so the count starts afresh.
        ASSERT_TRUE(sim.start({"--load", oldFile.toStdString(), "--save", sim.path("saved.vkf"), "--fault-no-reply",
                               "@47,48,49,50"}))
            << sim.error();
        writeSettingsFile("[ComportSettings]\nBackupWrite=1\nVerifyWrite=" + QByteArray(verify ? "1" : "0") +
                          "\n[PortPaths]\nCOM1=" + QByteArray::fromStdString(sim.linkPath()) + "\n");
        const ConfigImage document = randomImage(22);
        auto form = makeForm({saved(QStringLiteral("plant.vkf"), document)});
        boxes.clear();
        boxes.answers << BoxAnswer::yes;  // a random program has errors: write it all the same
        boxes.answers << BoxAnswer::yes;  // write the backup back
        // Two chains end here, the failed write and then the restore. Waiting for one could return
        // before the terminal has its old program back.
        ASSERT_TRUE(runChains(*form, form->DeviceWrite, 2)) << logText(*form).toStdString();

        const QString folder = path(QStringLiteral("data/Ramvel Tools/backups"));
        const QStringList kept = QDir(folder).entryList(QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        const QString backup = QDir(folder).filePath(kept[0]);
        // The start of the name is not compared; the end must carry the terminal's number and the
        // fingerprint of the old program, not of the document.
        EXPECT_TRUE(kept[0].endsWith(QStringLiteral("-terminal1-") + fingerprintOf(old) + QStringLiteral(".vkf")));
        QFile backupFile(backup);
        QFile oldBytes(oldFile);
        ASSERT_TRUE(backupFile.open(QIODevice::ReadOnly) && oldBytes.open(QIODevice::ReadOnly));
        // Compares bytes, not only images: the backup must be the same file that saveConfigFile
        // made from the old program.
        EXPECT_EQ(backupFile.readAll(), oldBytes.readAll());

        // The question about the program's errors, the engine's box, the offer naming the backup and how far the write got, then the restore's
        // result: the terminal holds the backup (named, with its fingerprint), not the document; read
        // back when writes are checked.
        const QStringList texts = boxes.texts();
        ASSERT_EQ(texts.size(), 4) << texts.join('\n').toStdString();
        EXPECT_TRUE(texts[0].startsWith(QStringLiteral("В программе есть ошибки:")));
        EXPECT_EQ(texts[1], QStringLiteral("Ошибка: нет ответа."));
        EXPECT_TRUE(texts[2].startsWith(QStringLiteral("Запись не завершена. Записано блоков: ")));
        EXPECT_TRUE(texts[2].contains(QStringLiteral(" из 41.")));
        EXPECT_TRUE(texts[2].contains(QDir::toNativeSeparators(backup))) << texts[2].toStdString();
        EXPECT_EQ(boxes.boxes[2].buttons, BoxButtons::yesNo);
        const CheckResult& restored = form->terminalCheck()->lastResult();
        // The exact text comes from the function under test, so the next check spells out its
        // beginning independently.
        EXPECT_EQ(texts[3], restoredText(restored));
        EXPECT_TRUE(texts[3].startsWith(QStringLiteral("Терминал 1 теперь хранит резервную копию\n") +
                                        QDir::toNativeSeparators(backup) + QStringLiteral(" (") + fingerprintOf(old) +
                                        QStringLiteral("),\nа не документ.")))
            << texts[3].toStdString();
        // Comparing with the flag tests both directions: the sentence must appear when verifying
        // and must be absent otherwise.
        EXPECT_EQ(texts[3].contains(QStringLiteral("совпадает с резервной копией")), verify);
        EXPECT_EQ(boxes.boxes[3].icon, BoxIcon::information);
        EXPECT_FALSE(texts.contains(QStringLiteral("Запись прошла успешно")));
        EXPECT_TRUE(logText(*form).contains(QStringLiteral("Записано блоков: ")));
        EXPECT_EQ(logText(*form).contains(QStringLiteral("Проверка записи: программа терминала совпадает с резервной копией")),
                  verify);

        // The terminal holds its old program again; the document is still the new one.
        EXPECT_EQ(restored.run, CheckResult::restore);
        EXPECT_EQ(restored.outcome, CheckOutcome::restored);
        EXPECT_EQ(restored.readBack(), verify);
        // (The simulator saves its file just after it has answered.)
        ConfigImage onTerminal;
        // Polls because the file may still hold an earlier state or be unreadable at the moment of
        // a try; only a successful load with the old content ends the wait.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return loadConfigFile(sim.path("saved.vkf"), onTerminal) == LoadResult::read && onTerminal == old; },
            5000));
        EXPECT_TRUE(form->configImage() == document);
    }
}

// A read into the document: stopped, nothing of it stays; failed, what it brought
// is shown (list, fingerprint, modified mark) before the box tells how much it
// was, and one undo brings the document back.
TEST_F(TerminalCheckWindow, AStoppedReadLeavesTheDocumentAsItWasAFailedOneShowsWhatItBrought)
{
    const ConfigImage onTerminal = randomImage(31);
    // The stopped read takes the first few transactions; the failed one gets no answer from
    // transaction 12 on (with its three repetitions).
    SimProcess sim;
    ASSERT_TRUE(saveConfigFile(sim.path("terminal.vkf"), onTerminal));
    ASSERT_TRUE(sim.start({"--load", sim.path("terminal.vkf"),
                           "--fault-no-reply", "@12,13,14,15"}))
        << sim.error();
    writeSettingsFile("[PortPaths]\nCOM1=" + QByteArray::fromStdString(sim.linkPath()) + "\n");
    const ConfigImage document = randomImage(32);
    auto form = makeForm();
    boxes.openAnswers << saved(QStringLiteral("plant.vkf"), document);
    form->FileOpen1->trigger();
    ASSERT_TRUE(form->configImage() == document);
    form->TabControl1->setCurrentIndex(ekOutput);
    // The texts of the list as shown, taken from the widget and not from the image, so that a list
    // that was not refreshed is noticed.
    const auto rows = [&] {
        QStringList texts;
        for (int i = 0; i < form->ListView1->rowCount(); ++i)
            texts << form->ListView1->item(i, 1)->text();
        return texts;
    };
    const QString caption = form->windowTitle();
    const QString print = form->documentFingerprint();
    const QStringList listed = rows();
    ASSERT_EQ(print, fingerprintOf(document));
    boxes.clear();

    form->DeviceRead->trigger();
    // Waits until some blocks have arrived; stopping earlier would not show that data already
    // received is thrown away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->progressBar->value() >= progressOf(3); }, chainTimeoutMs));
    form->DeviceStopExchange->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->exchangeMode() == emIdle; }, chainTimeoutMs));
    EXPECT_TRUE(form->configImage() == document);
    EXPECT_EQ(form->documentFingerprint(), print);
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_EQ(rows(), listed);
    // The stopped read must not leave an undo step either, since the document never changed.
    EXPECT_FALSE(form->EditUndo->isEnabled());
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.texts().join('\n').toStdString();

    // What the window shows while the failure's box is up.
    QString captionAtBox;
    QString printAtBox;
    QStringList rowsAtBox;
    // Runs while the box is up, the only moment that shows whether the window was refreshed before
    // the message and not after it.
    boxes.onBox = [&](const BoxRequest&) {
        captionAtBox = form->windowTitle();
        printAtBox = form->documentFingerprint();
        rowsAtBox = rows();
    };
    form->DeviceRead->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->exchangeMode() == emIdle; }, chainTimeoutMs));
    boxes.onBox = nullptr;
    // The number depends on where the stop took effect: if the first read used 4 transactions, the
    // second gets answers to 5 through 11, that is 7 blocks. So it is taken from the engine and
    // only bounded here.
    const int blocks = form->engine()->lastResult().blocksTransferred;
    ASSERT_GT(blocks, 0);
    ASSERT_LT(blocks, 41);
    ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Ошибка: нет ответа.\n") + failedReadText(blocks, 41)});
    EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("прочитано блоков: %1 из 41").arg(blocks)));
    EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("Ctrl+Z")));
    // Blocks arrive from register 0 upwards: after 7 blocks the first 7 * exchangeBlockSize
    // registers come from the terminal and the rest are still the document's.
    for (int r = 0; r < imageRegisterCount; ++r)
        ASSERT_EQ(form->configImage().reg(r), r < blocks * exchangeBlockSize ? onTerminal.reg(r) : document.reg(r))
            << r;
    EXPECT_EQ(printAtBox, fingerprintOf(form->configImage()));
    EXPECT_NE(printAtBox, print);
    EXPECT_EQ(captionAtBox, caption + QStringLiteral(" *"));
    QStringList summaries;
    for (int i = 0; i < rowCount(ekOutput); ++i)
        summaries << QString::fromStdString(elementSummary(form->configImage(), ekOutput, i));
    EXPECT_EQ(rowsAtBox, summaries);
    // Makes sure that the partial read changed the visible outputs at all; otherwise an
    // unrefreshed list would pass as well.
    EXPECT_NE(rowsAtBox, listed);
    EXPECT_TRUE(form->FileSave1->isEnabled());

    // A single step takes back all blocks of the failed read, and the modified mark goes with
    // them.
    form->EditUndo->trigger();
    EXPECT_TRUE(form->configImage() == document);
    EXPECT_EQ(form->documentFingerprint(), print);
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_EQ(rows(), listed);
}

// Backups are never written over an existing file, not even one of the same second.
TEST(TerminalCheckBackup, ABackupNeverReplacesAFile)
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2026, 12, 16), QTime(2, 15, 0));
    const ConfigImage image = randomImage(41);
    const QString name = backupFileName(when, 7, image);
    QFile other(dir.filePath(name));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not a backup");
    other.close();
    QString error;
    // chopped(4) takes off ".vkf" so that the counter stands before the extension. The numbering
    // begins at 2, as the plain name counts as the first.
    const QString first = saveBackup(dir.path(), when, 7, image, error);
    const QString second = saveBackup(dir.path(), when, 7, image, error);
    EXPECT_EQ(first, dir.filePath(name.chopped(4) + QStringLiteral("-2.vkf"))) << error.toStdString();
    EXPECT_EQ(second, dir.filePath(name.chopped(4) + QStringLiteral("-3.vkf"))) << error.toStdString();
    QFile kept(dir.filePath(name));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not a backup"));
    for (const QString& file : {first, second}) {
        ConfigImage back;
        EXPECT_EQ(loadConfigFile(file.toStdString(), back), LoadResult::read);
        EXPECT_TRUE(back == image);
    }
}

// Both summaries of a difference are read whole, however long: "Документ" and "Терминал" share
// the width and wrap.
TEST(CompareForm, BothSummariesOfADifferenceAreReadWhole)
{
    ConfigImage document;
    ConfigImage terminal;
    // Fills all command lines of one input, which makes its summary as long as this command allows
    // and still counts as one difference; the threshold below adds the second.
    for (int line = 0; line < inputCommandLines; ++line)
        terminal.setInputCommand(4, line, CommandSlot{84, 255});  // "Вычислить коррект. значение (84)"
    document.setThreshold1(0, 123.456f);
    terminal.setThreshold1(0, 654.321f);
    CheckResult result;
    result.outcome = CheckOutcome::differs;
    result.document = document;
    result.terminal = terminal;
    result.differences = compareImages(document, terminal);
    ASSERT_EQ(result.differences.size(), 2u);
    TCompareForm form;
    form.resize(640, 360);
    form.showResult(result);
    // Row heights and column widths are measured only after the window is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTableWidget* list = form.ListView1;
    // Columns 2 and 3 hold the summaries of the document and the terminal; each cell is measured
    // by itself.
    for (int row = 0; row < list->rowCount(); ++row)
        for (int column : {2, 3}) {
            const QModelIndex index = list->model()->index(row, column);
            EXPECT_TRUE(wholeTextReadable(*list, index, true))
                << row << "," << column << ": " << index.data().toString().toStdString();
        }
}
