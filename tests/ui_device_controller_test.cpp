// The device section without a main window: a window stand-in records what the
// controller tells it, boxes are answered through the dialog interface, and the
// in-process simulated terminal is the peer.
#include "ui/device_controller.h"

#include <QTest>
#include <gtest/gtest.h>

#include "link/settings_file.h"
#include "link/write_journal.h"
#include "model/fingerprint.h"
#include "sim/sim_terminal.h"
#include "simport/sim_transport.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_images.h"
#include "ui/document_commands.h"

namespace {

// Upper bound in milliseconds for one run. The waits return as soon as their condition holds, so
// only a hanging run takes this long.
constexpr int runTimeoutMs = 30000;

// What the window was told, in order.
class WindowRecord : public DeviceWindow {
public:
    // The selection is two plain fields: a test sets what the controller will see, and selectRow()
    // writes the row back, so a later selectedRow() gives the controller's own choice.
    int currentTab() const override { return tab; }
    int selectedRow() const override { return row; }
    void selectRow(int r) override
    {
        row = r;
        calls << QStringLiteral("selectRow %1").arg(r);
    }
    void rebuildList() override { calls << QStringLiteral("rebuildList"); }
    // Kind and index are part of the text, so a test can demand one exact row.
    void refreshRow(int kind, int index) override { calls << QStringLiteral("refreshRow %1 %2").arg(kind).arg(index); }
    void showFingerprint() override { calls << QStringLiteral("showFingerprint"); }
    // Leaves no trace, like progressChanged(), so positions in calls don't depend on how often the
    // controller reports these.
    void showDocumentState() override {}
    // Status texts, running flags and log lines have lists of their own; their order relative to
    // calls is not kept.
    void showStatusMessage(const QString& text) override { status << text; }
    void showTransferRunning(bool on) override { running << on; }
    void progressChanged(int) override {}
    void appendLog(const QString& line, LogColour) override { log << line; }
    void readAllSucceeded() override { calls << QStringLiteral("readAllSucceeded"); }
    void enableWriteSelected() override { calls << QStringLiteral("enableWriteSelected"); }
    void showCompareResult(const CheckResult&) override { calls << QStringLiteral("showCompareResult"); }
    bool confirmWriteWithErrors() override
    {
        // Recorded before the answer is given, so a refused write still counts as asked.
        calls << QStringLiteral("confirmWriteWithErrors");
        return writeWithErrors;
    }

    int tab = ekInput;
    // -1 means that no row is selected, which is the state the selected-row test starts from.
    int row = -1;
    bool writeWithErrors = true;
    QStringList calls;
    QStringList status;
    QList<bool> running;
    QStringList log;
};

// Puts a DeviceController between a recording window and the simulated transports. A test prepares
// the terminal or the answers, calls an action, waits for emIdle and then compares the image, the
// window's records and the boxes. Some tests skip the run and emit the check's finished signal
// themselves.
class DeviceControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The terminal is not a member and outlives the test. Its commands are dropped here but
        // its image is not, so a test that relies on the terminal's contents has to set them
        // first.
        simulatedTerminal()->clearCommands();
        settings.pacing.fast = true;
    }

    bool waitForIdle() const
    {
        // qWaitFor handles events while it polls, which the run needs to go on. It gives false on
        // timeout, so callers assert the result.
        return QTest::qWaitFor([&] { return device.exchangeMode() == emIdle; }, runTimeoutMs);
    }

    // The order of the members matters: the controller is built from those above it, so it stands
    // last, is constructed last and is destroyed first.
    RecordingDialogs boxes;
    WindowRecord window;
    ConfigImage image;
    DocumentCommands document{image};
    ComportSettings settings;
    DeviceController device{window, image, document, settings, simulatedTransports(), nullptr};
};

TEST_F(DeviceControllerTest, ReadAllBringsTheTerminalsProgramAndTellsTheWindow)
{
    const ConfigImage program = randomImage(11);
    simulatedTerminal()->image() = program;
    device.readAll();
    // readAll() returns with the run still under way; the mode has already changed by then.
    ASSERT_EQ(device.exchangeMode(), emReadAll);
    device.readAll();  // ignored while the run goes on
    ASSERT_TRUE(waitForIdle());

    EXPECT_EQ(fingerprintText(image), fingerprintText(program));
    // One pair of flags: had the second readAll() started a run of its own, there would be more.
    EXPECT_EQ(window.running, (QList<bool>{true, false}));
    EXPECT_TRUE(window.calls.contains(QStringLiteral("rebuildList")));
    // indexOf() gives -1 for an absent entry, which would pass as the smaller number; the
    // contains() check above rules that out for rebuildList.
    EXPECT_LT(window.calls.indexOf(QStringLiteral("rebuildList")), window.calls.indexOf(QStringLiteral("readAllSucceeded")));
    EXPECT_TRUE(window.calls.contains(QStringLiteral("enableWriteSelected")));
    ASSERT_EQ(window.status.size(), 1);
    EXPECT_EQ(window.status[0], QStringLiteral("Конфигурация прочитана"));
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Чтение прошло успешно"));
    EXPECT_FALSE(window.log.isEmpty());
    EXPECT_TRUE(document.canUndo());  // the read is one step back
}

// A device chosen as such is named as the device in the log and the box, not as the
// port name that leads to it.
TEST(DeviceControllerPort, TheLogNamesThePortAsChosen)
{
    // The folder does not exist, so opening the device fails on any machine and the test needs no
    // terminal.
    const QString device = QStringLiteral("/nonexistent-vintaro/ttyUSB9");
    RecordingDialogs boxes;
    WindowRecord window;
    ConfigImage image;
    DocumentCommands document{image};
    ComportSettings settings;
    // The index counts from 0, so 1 stands for COM2, the name that the path below is filed under.
    settings.portIndex = 1;
    settings.portPaths.insert(QStringLiteral("COM2"), device);
    settings.portChoice = device;
    // An empty transport argument replaces simulatedTransports(), so the run meets the path itself
    // and ends with a failed open.
    DeviceController controller{window, image, document, settings, {}, nullptr};
    controller.readAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.exchangeMode() == emIdle; }, runTimeoutMs));
    const QString log = window.log.join(u'\n');
    // The text is compared up to the colon; what follows it is left open, as the reason can differ
    // between systems.
    EXPECT_TRUE(log.contains(QStringLiteral("Can not open %1: ").arg(device))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("COM2"))) << log.toStdString();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].informativeText.startsWith(QStringLiteral("Порт: %1, ").arg(device)))
        << boxes.boxes[0].informativeText.toStdString();

    // A port name chosen is named with its device.
    settings.portChoice.clear();
    // Both records are emptied, so the first run's line can't satisfy the second check.
    window.log.clear();
    boxes.clear();
    // The controller is not rebuilt: it has to pick up the changed portChoice from the same
    // settings object when this run starts.
    controller.readAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.exchangeMode() == emIdle; }, runTimeoutMs));
    EXPECT_TRUE(window.log.join(u'\n').contains(QStringLiteral("Can not open COM2 (%1): ").arg(device)))
        << window.log.join(u'\n').toStdString();
}

TEST_F(DeviceControllerTest, ASelectedRowOperationSelectsTheFirstRowWhenNoneIs)
{
    window.tab = ekTimer;
    device.readSelected();
    ASSERT_TRUE(waitForIdle());
    // value(0) gives an empty string when nothing was recorded, so that case fails the comparison
    // instead of reading past the list. The selection must be the first call, since the row to
    // refresh follows from it.
    EXPECT_EQ(window.calls.value(0), QStringLiteral("selectRow 0"));
    EXPECT_TRUE(window.calls.contains(QStringLiteral("refreshRow %1 0").arg(ekTimer)));
    ASSERT_EQ(window.status.size(), 1);
    // Only the beginning is fixed here; the rest names the element.
    EXPECT_TRUE(window.status[0].startsWith(QStringLiteral("Выбранное прочитано: ")));
}

TEST_F(DeviceControllerTest, WriteAllAsksAboutProgramErrorsAndAnEmptyDocumentFirst)
{
    // Refusing the first question must end the matter: no box follows and no run starts.
    window.writeWithErrors = false;
    device.writeAll();
    EXPECT_EQ(device.exchangeMode(), emIdle);
    EXPECT_TRUE(boxes.boxes.isEmpty());

    window.writeWithErrors = true;
    // The image is still a default one, so agreeing to write with errors leads on to this second
    // question.
    boxes.answers << BoxAnswer::no;  // the empty document's question
    device.writeAll();
    EXPECT_EQ(device.exchangeMode(), emIdle);
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, emptyWriteBox(nullptr).text);
    // Two calls of writeAll(), each asking once.
    EXPECT_EQ(window.calls.count(QStringLiteral("confirmWriteWithErrors")), 2);
}

TEST_F(DeviceControllerTest, TheCloseQuestionHoldsWhatTheRunReportsUntilItIsAnswered)
{
    EXPECT_TRUE(device.confirmClose());  // nothing runs: nothing asked
    EXPECT_TRUE(boxes.boxes.isEmpty());

    device.readAll();
    ASSERT_EQ(device.exchangeMode(), emReadAll);
    // Both start with values that the checks below reject, so a callback that never ran fails the
    // test.
    bool askedAgain = true;
    int shownWhileUp = -1;
    // Runs while a box is up, after the box was recorded. Waiting in here plays a user who takes
    // longer to answer than the run takes to end.
    boxes.onBox = [&](const BoxRequest& box) {
        // The run's own report comes through here too and must pass without asking to close again.
        if (box.text != closeDuringTransferBox(nullptr).text)
            return;
        askedAgain = device.confirmClose();  // a second close while the question is up
        // A failing ASSERT leaves just this lambda; shownWhileUp then stays -1 and the test fails
        // further down.
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.exchangeMode() == emIdle; }, runTimeoutMs));
        shownWhileUp = static_cast<int>(boxes.boxes.size());
    };
    boxes.answers << BoxAnswer::no;
    EXPECT_FALSE(device.confirmClose());
    EXPECT_FALSE(askedAgain);
    // Only the question was up while the run ended; its box came after the answer.
    EXPECT_EQ(shownWhileUp, 1);
    ASSERT_EQ(boxes.boxes.size(), 2);
    EXPECT_EQ(boxes.boxes[1].text, QStringLiteral("Чтение прошло успешно"));
}

// What each ending of a compare, a checked write or a restore shows. Offers are answered No.
TEST_F(DeviceControllerTest, EachCheckOutcomeShowsItsBoxes)
{
    const ConfigImage written = randomImage(3);
    struct Case {
        const char* name;
        CheckResult result;
        QStringList texts;  // the boxes, in order
        bool compareShown;
    };
    // Fills in what the cases share, then lets fill change it, so a case states only its
    // differences. Address 7 and the total of 6 blocks return in the expected texts.
    const auto result = [&](CheckResult::Run run, CheckOutcome outcome, auto&& fill) {
        CheckResult r;
        r.run = run;
        r.outcome = outcome;
        r.address = 7;
        r.document = written;
        r.blocksTotal = 6;
        fill(r);
        return r;
    };
    const auto none = [](CheckResult&) {};
    const QString backup = QStringLiteral("/backups/terminal7.vkf");
    const QString lost = QStringLiteral("Ошибка: линия потеряна.");
    using O = CheckOutcome;
    // Many expected texts come from the same functions that word the boxes. For those the table
    // checks which box appears, in what order and with which numbers, not the wording.
    const Case cases[] = {
        {"a compare shows its differences", result(CheckResult::compare, O::differs, none), {}, true},
        {"a failed compare shows its run's failure",
         result(CheckResult::compare, O::readFailed,
                [](CheckResult& r) { r.failedRun.failure = ExchangeFailure::noReply; }),
         {QStringLiteral("Ошибка: нет ответа.")}, false},
        {"a stopped compare shows nothing",
         result(CheckResult::compare, O::readFailed,
                [](CheckResult& r) { r.failedRun.failure = ExchangeFailure::stopped; }),
         {}, false},
        {"already held", result(CheckResult::write, O::alreadyHeld, none),
         {alreadyHeldBox(7, QString::fromStdString(fingerprintText(written)), nullptr).text}, false},
        {"the backup failed", result(CheckResult::write, O::backupFailed,
                                     [](CheckResult& r) { r.backupError = QStringLiteral("Диск полон."); }),
         {QStringLiteral("Диск полон.\nЗапись не выполнялась.")}, false},
        {"verify differs, with a backup to offer", result(CheckResult::write, O::verifyDiffers,
                                                          [&](CheckResult& r) { r.backupFile = backup; }),
         {restoreOfferBox(verifyDiffersText(QString()), backup, nullptr).text}, true},
        {"the line was lost, no backup", result(CheckResult::write, O::lineLost,
                                                [&](CheckResult& r) {
                                                    r.failedRun.failure = ExchangeFailure::lineLost;
                                                    r.failedRun.mode = emWriteAll;
                                                    r.failedRun.failureText = lost;
                                                    // With blockInFlight untouched the text gets 2
                                                    // written blocks and false; the restore case further
                                                    // down sets it and passes 1 and true.
                                                    r.blocksWritten = 2;
                                                }),
         {interruptedWriteBox(interruptedWriteText(lost, 2, false, 6), nullptr).text}, false},
        {"the write failed: the failure's box, then the backup is offered",
         result(CheckResult::write, O::writeFailed,
                [&](CheckResult& r) {
                    r.failedRun.failure = ExchangeFailure::noReply;
                    r.failedRun.mode = emWriteAll;
                    r.failedRun.failureText = fixedFailureText(ExchangeFailure::noReply);
                    r.blocksWritten = 4;
                    r.backupFile = backup;
                }),
         {QStringLiteral("Ошибка: нет ответа."), restoreOfferBox(unfinishedWriteText(4, 6), backup, nullptr).text},
         false},
        {"a restore that lost the line", result(CheckResult::restore, O::lineLost,
                                                [&](CheckResult& r) {
                                                    r.failedRun.failure = ExchangeFailure::lineLost;
                                                    r.failedRun.mode = emWriteAll;
                                                    r.failedRun.failureText = lost;
                                                    r.blocksWritten = 1;
                                                    r.blockInFlight = true;
                                                }),
         {interruptedWriteText(lost, 1, true, 6)}, false},
        {"a restore read back otherwise", result(CheckResult::restore, O::verifyDiffers, none),
         {verifyDiffersText(QString(), true)}, true},
        {"a restore done", result(CheckResult::restore, O::restored,
                                  [&](CheckResult& r) { r.backupFile = backup; }),
         {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One controller serves all cases, so the records start empty each time. The answers are
        // assigned, not appended, so none is left over from the case before.
        boxes.clear();
        window.calls.clear();
        boxes.answers = {BoxAnswer::no, BoxAnswer::no};
        QStringList texts = c.texts;
        // This text is made from the finished result, so it is added here and not in the table.
        if (c.result.outcome == CheckOutcome::restored)
            texts << restoredText(c.result);
        // No exchange takes place: the signal is emitted by hand and the controller handles it,
        // boxes included, before emit returns.
        emit device.terminalCheck()->finished(c.result);
        EXPECT_EQ(boxes.texts(), texts);
        EXPECT_EQ(window.calls.contains(QStringLiteral("showCompareResult")), c.compareShown);
        EXPECT_EQ(window.calls.contains(QStringLiteral("rebuildList")), c.result.wrote());
        // A restore may have written as well, but it does not enable writing the selected element.
        EXPECT_EQ(window.calls.contains(QStringLiteral("enableWriteSelected")),
                  c.result.wrote() && c.result.run == CheckResult::write);
        EXPECT_EQ(device.exchangeMode(), emIdle);  // No started nothing
    }
}

// A checked write is in the journal before its first box (the restore offer) is up:
// a program killed while the box waits loses no line.
TEST_F(DeviceControllerTest, ACheckedWriteIsJournaledBeforeItsBoxes)
{
    CheckResult result;
    result.run = CheckResult::write;
    result.outcome = CheckOutcome::verifyDiffers;
    result.address = 7;
    result.backupFile = QStringLiteral("/backups/terminal7.vkf");
    // The journal may already hold lines from earlier tests of this process, so the checks count
    // from here.
    const size_t before = readJournal(defaultJournalPath()).entries.size();
    QList<size_t> journaled;  // the journal's lines while each box is up
    // Reads the journal back from its file while the box is up, which is the state a killed
    // program would leave behind.
    boxes.onBox = [&](const BoxRequest&) { journaled << readJournal(defaultJournalPath()).entries.size(); };
    boxes.answers = {BoxAnswer::no};
    emit device.terminalCheck()->finished(result);
    ASSERT_FALSE(journaled.isEmpty());
    EXPECT_EQ(journaled.front(), before + 1);
    // Still one line after the offer was declined: the No adds no entry.
    EXPECT_EQ(readJournal(defaultJournalPath()).entries.size(), before + 1);
}

}  // namespace
