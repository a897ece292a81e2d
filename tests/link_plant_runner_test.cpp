// The plant's runner against three lines of simulated terminals: states, the
// lines in parallel, a stop in the middle, backups never over a file, a write
// with its backup and read-back; the state file.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

#include "link/file_path.h"
#include "link/plant_runner.h"
#include "model/fingerprint.h"
#include "tests/plant_fixture.h"

namespace {

// Runs a PlantRunner against the simulators and records its signals. Outcomes and events carry
// zero-based indexes into plant.terminals, while outcomeOf and stateOf take terminal numbers; in
// this plant index 0 is number 1 and index 4 is number 5. The simulators are declared before the
// runner, so they are destroyed after it.
class PlantRun : public ::testing::Test {
protected:
    PlantSims sims;
    Plant plant;
    PlantRunner runner;
    std::vector<PlantOutcome> outcomes;
    std::vector<int> events;  // +terminal when it starts, -terminal - 1 when it ends

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(sims.start(why)) << why;
        QString error;
        ASSERT_TRUE(readPlant(sims.plantPath, plant, error)) << error.toStdString();
        // These handlers are connected before those a test adds, and Qt calls slots in the order
        // of connection. A test's own terminalFinished handler therefore finds the outcome and the
        // event already recorded.
        QObject::connect(&runner, &PlantRunner::terminalStarted, [this](int t) { events.push_back(t); });
        QObject::connect(&runner, &PlantRunner::terminalFinished, [this](const PlantOutcome& o) {
            outcomes.push_back(o);
            // The extra -1 keeps ends apart from starts: plain negation would turn terminal 0 into
            // 0 again. Index 0 ends as -1 and index 2 as -3, so a negative value is an end.
            events.push_back(-o.terminal - 1);
        });
    }

    // Starts a run and spins the event loop until it finishes, for up to 60 seconds; an empty list
    // means the whole plant. It returns false if the runner refuses to start. Recorded outcomes
    // and events are not cleared, so a second run in one test adds to them.
    bool runToEnd(PlantTask task, const std::vector<int>& terminals = {})
    {
        QSignalSpy ended(&runner, &PlantRunner::finished);
        if (!runner.start(plant, task, terminals))
            return false;
        // wait() sees only signals that come after it is called; the count covers a finish already
        // emitted inside start().
        return ended.wait(60000) || ended.count() > 0;
    }
    // Takes the first match, so after two runs it gives the outcome of the earlier one. The
    // pointer is good only until outcomes changes.
    const PlantOutcome* outcomeOf(int number) const
    {
        for (const PlantOutcome& o : outcomes)
            if (plant.terminals[o.terminal].number == number)
                return &o;
        return nullptr;
    }
    // Applies the outcome to a fresh state, so nothing from an earlier check can show through.
    // Without an outcome the default state comes back.
    PlantTerminalState stateOf(int number) const
    {
        PlantTerminalState state;
        if (const PlantOutcome* o = outcomeOf(number))
            applyOutcome(state, *o);
        return state;
    }
};

TEST_F(PlantRun, CheckAllFindsEachTerminalsStateWithTheLinesInParallel)
{
    ASSERT_TRUE(runToEnd(PlantTask::check));
    // The silent terminal counts too: no reply is an outcome, not a gap in the list.
    ASSERT_EQ(outcomes.size(), 5u);
    EXPECT_EQ(stateOf(1).state, PlantState::matches);
    EXPECT_EQ(stateOf(2).state, PlantState::differs);
    EXPECT_EQ(stateOf(2).differing, (QStringList{QStringLiteral("Выход 1"), QStringLiteral("Таймер 1")}));
    EXPECT_EQ(stateOf(2).terminalFingerprint, QString::fromStdString(fingerprintText(sims.terminal2)));
    EXPECT_EQ(stateOf(3).state, PlantState::matches);
    EXPECT_EQ(stateOf(4).state, PlantState::silent);
    EXPECT_FALSE(stateOf(4).error.isEmpty());
    EXPECT_EQ(stateOf(5).state, PlantState::matches);
    EXPECT_EQ(stateOf(5).terminalFingerprint, QString::fromStdString(fingerprintText(sims.files[5])));
    EXPECT_TRUE(stateOf(5).checked.isValid());
    EXPECT_FALSE(stateOf(5).backedUp.isValid());

    // Each line's first terminal starts before any terminal ends; a line's second
    // terminal only after its first.
    ASSERT_GE(events.size(), 3u);
    // Indexes 0, 2 and 4 are the first terminals of the three lines, and all of them start before
    // any end is recorded.
    EXPECT_EQ((std::vector<int>(events.begin(), events.begin() + 3)), (std::vector<int>{0, 2, 4}));
    const auto at = [&](int e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at(-1), at(1));  // terminal 2 after terminal 1 ended
    EXPECT_LT(at(-3), at(3));
}

TEST_F(PlantRun, AStopInTheMiddleStartsNoFurtherTerminal)
{
    // Stopped when the first terminal of line 1 is done: the slow line is still reading.
    auto stopper = std::make_unique<QObject>();
    // Taken after stop() returns, so it marks the point in the log after which only ends, that is
    // negative values, may follow.
    std::size_t eventsAtStop = 0;
    QObject::connect(&runner, &PlantRunner::terminalFinished, stopper.get(), [&](const PlantOutcome& o) {
        if (o.terminal == 0) {
            runner.stop();
            eventsAtStop = events.size();
        }
    });
    ASSERT_TRUE(runToEnd(PlantTask::check));
    std::string seen;
    for (const PlantOutcome& o : outcomes)
        seen += std::to_string(o.terminal) + ": " + std::to_string(static_cast<int>(o.check.failedRun.failure)) + " " +
                o.check.failureText().toStdString() + "\n";
    EXPECT_FALSE(runner.isRunning());
    EXPECT_EQ(std::count(events.begin(), events.end(), 1), 0) << seen;  // terminal 2 never started
    // Number 5 was being read when the stop came. A terminal cut short still reports an outcome,
    // marked as stopped.
    ASSERT_NE(outcomeOf(5), nullptr) << seen;
    EXPECT_TRUE(outcomeOf(5)->stopped()) << seen;
    EXPECT_EQ(stateOf(5).state, PlantState::unchecked);  // a stopped read tells nothing
    // Nothing starts after the stop; the others on their way end (line 2's terminals
    // may have gone on before it, as the lines run at once).
    for (std::size_t k = eventsAtStop; k < events.size(); ++k)
        EXPECT_LT(events[k], 0) << "terminal " << events[k] << " started after the stop\n" << seen;

    // And it runs again afterwards.
    stopper.reset();
    // Destroying the context object has disconnected the stop handler. The records are emptied
    // because the checks below count only the new run.
    outcomes.clear();
    events.clear();
    ASSERT_TRUE(runToEnd(PlantTask::check, {1}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].answered());
}

// Starts the second run from inside the finished handler, so the runner must already count as idle
// when it emits that signal.
TEST_F(PlantRun, ARunMayStartAsTheLastOneEnds)
{
    int ended = 0;
    QObject::connect(&runner, &PlantRunner::finished, &runner, [&] {
        // Only the first finish starts another run; without the count each run would start the
        // next.
        if (++ended == 1) {
            EXPECT_TRUE(runner.start(plant, PlantTask::check, {4}));
        }
    });
    ASSERT_TRUE(runner.start(plant, PlantTask::check, {0}));
    // runToEnd waits for a single finish, so the test waits for the second one itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 60000));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[1].answered());
    EXPECT_EQ(outcomes[1].terminal, 4);
}

TEST_F(PlantRun, BackupsGoToAFolderPerRunAndNeverOverAFile)
{
    // With the clock standing still, each run gets the same folder name, 20270102-030405, and only
    // the suffix can keep them apart: the existing folder leads to -2 and the next run to -3.
    const QDateTime fixed(QDate(2027, 1, 2), QTime(3, 4, 5));
    runner.setClock([fixed] { return fixed; });
    runner.setBackupFolder(sims.path(QStringLiteral("backups")));
    // A folder of that second is there already, with a file of its own.
    const QString earlier = sims.path(QStringLiteral("backups/20270102-030405/Линия 1-1-") +
                                      QString::fromStdString(fingerprintText(sims.files[1])) + QStringLiteral(".vkf"));
    ASSERT_TRUE(writeAll(earlier, "earlier"));

    ASSERT_TRUE(runToEnd(PlantTask::backup));
    const QString first = runner.runFolder();
    EXPECT_EQ(first, sims.path(QStringLiteral("backups/20270102-030405-2")));
    ASSERT_TRUE(runToEnd(PlantTask::backup));
    EXPECT_EQ(runner.runFolder(), sims.path(QStringLiteral("backups/20270102-030405-3")));
    EXPECT_EQ(readAll(earlier), QByteArray("earlier"));

    // Every terminal that answered, as LINE-N-FP.vkf with what it holds; the silent one has none.
    const QStringList names = QDir(first).entryList(QDir::Files, QDir::Name);
    // Terminal 2 differs from its plant file, so its backup is named after what the terminal
    // holds, not after the file.
    const QString print2 = QString::fromStdString(fingerprintText(sims.terminal2));
    EXPECT_EQ(names, (QStringList{QStringLiteral("Линия 1-1-") + QString::fromStdString(fingerprintText(sims.files[1])) + ".vkf",
                                  QStringLiteral("Линия 1-2-") + print2 + ".vkf",
                                  QStringLiteral("Линия 2-3-") + QString::fromStdString(fingerprintText(sims.files[3])) + ".vkf",
                                  QStringLiteral("Линия 3-5-") + QString::fromStdString(fingerprintText(sims.files[5])) + ".vkf"}));
    ConfigImage image;
    ASSERT_EQ(loadConfigFile(filePathOf(QDir(first).filePath(names[1])), image), LoadResult::read);
    EXPECT_TRUE(image == sims.terminal2);
    EXPECT_TRUE(stateOf(2).backedUp.isValid());
    // Two runs are recorded by now; outcomeOf returns the first one's outcome, which is why the
    // path lies in the first folder.
    EXPECT_EQ(stateOf(2).backupFile, QDir(first).filePath(names[1]));
    EXPECT_FALSE(stateOf(4).backedUp.isValid());
    EXPECT_FALSE(outcomeOf(4)->answered());
}

TEST_F(PlantRun, AWriteKeepsABackupAndReadsBack)
{
    const QDateTime fixed(QDate(2027, 1, 2), QTime(3, 4, 5));
    runner.setClock([fixed] { return fixed; });
    runner.setBackupFolder(sims.path(QStringLiteral("write-backups")));
    // Index 1 is terminal number 2, the one whose contents differ from its file, so the backup and
    // the written program can be told apart.
    ASSERT_TRUE(runToEnd(PlantTask::write, {1}));
    ASSERT_EQ(outcomes.size(), 1u);
    const CheckResult& check = outcomes[0].check;
    EXPECT_EQ(check.outcome, CheckOutcome::verified);
    // A write's backup lies directly in the backup folder, not in a folder per run, and holds the
    // contents from before the write.
    EXPECT_EQ(check.backupFile, sims.path(QStringLiteral("write-backups/") + backupFileName(fixed, 2, sims.terminal2)));
    EXPECT_TRUE(check.backup == sims.terminal2);
    // What the write ran with: the line's port and speed, the terminal's number.
    const ComportSettings& used = outcomes[0].settings;
    EXPECT_EQ(portDevice(used.portIndex, used.portPaths), QString::fromStdString(sims.line1.linkPath()));
    EXPECT_EQ(baudRateOf(used.baudIndex), 115200);
    EXPECT_EQ(used.deviceAddress, 2);
    EXPECT_EQ(stateOf(2).state, PlantState::matches);
    EXPECT_TRUE(stateOf(2).backedUp.isValid());
    ConfigImage saved;
    // The simulator's saved file shows what reached the terminal, independently of the runner's
    // own read-back.
    ASSERT_EQ(loadConfigFile(filePathOf(sims.path(QStringLiteral("saved2.vkf"))), saved), LoadResult::read);
    EXPECT_TRUE(saved == sims.files[2]);
}

TEST_F(PlantRun, AFileThatCannotBeReadSendsNothing)
{
    // The file goes after SetUp has read the plant, so the failure comes in the run itself. It is
    // reported as a file error, and the state stays unchecked because nothing was learnt about the
    // terminal.
    QFile::remove(sims.path(QStringLiteral("vesy5.vkf")));
    ASSERT_TRUE(runToEnd(PlantTask::write, {4}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].fileError.contains(QStringLiteral("no such file")));
    EXPECT_FALSE(outcomes[0].check.wrote());
    EXPECT_EQ(stateOf(5).state, PlantState::unchecked);
}

TEST(PlantStateFile, ReadsBackWhatWasWritten)
{
    QTemporaryDir dir;
    // The state file's name is the plant's with its extension replaced. One that does not exist
    // yet reads as an empty set, not as an error.
    const QString path = plantStatePath(QDir(dir.path()).filePath(QStringLiteral("Цех 2.vkplant")));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Цех 2.state.json")));
    EXPECT_TRUE(readPlantStates(path).isEmpty());  // none yet
    PlantStates states;
    // The key is line and number, the same form findTerminal takes, so equal numbers on two lines
    // stay apart.
    PlantTerminalState& differs = states[QStringLiteral("Линия 1/2")];
    differs.state = PlantState::differs;
    differs.terminalFingerprint = QStringLiteral("1A2B3C4D");
    differs.differing = {QStringLiteral("Выход 1")};
    differs.checked = QDateTime(QDate(2027, 1, 2), QTime(1, 2, 3), Qt::UTC);
    states[QStringLiteral("Линия 2/4")].state = PlantState::silent;
    QString error;
    ASSERT_TRUE(writePlantStates(path, states, error)) << error.toStdString();
    EXPECT_EQ(readPlantStates(path), states);
}

// The count of differing elements appears only in the text for differs; the other states are asked
// for without one.
TEST(PlantStateText, SaysEachState)
{
    EXPECT_EQ(plantStateText(PlantState::matches), QStringLiteral("совпадает"));
    EXPECT_EQ(plantStateText(PlantState::differs, 3), QStringLiteral("отличается: 3 элементов"));
    EXPECT_EQ(plantStateText(PlantState::silent), QStringLiteral("нет ответа"));
    EXPECT_EQ(plantStateText(PlantState::unchecked), QStringLiteral("не проверен"));
}

}  // namespace
