// ramvel_cli plant and journal against three lines of simulated terminals: exit
// codes, tables and JSON, backups, a write with its journal lines, and the
// journal lines of every kind of write of the device commands.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "link/plant_runner.h"
#include "link/write_journal.h"
#include "model/fingerprint.h"
#include "tests/cli_run.h"
#include "tests/plant_fixture.h"

namespace {

// Each test runs on a fixture object of its own, so it gets a fresh set of simulated terminals and
// plant file. The per-user journal lies outside the fixture and outlives a test, which is why
// SetUp has to clear it. Terminal 2 starts out holding the image of terminal 1's file and terminal
// 4 does not answer; the expected states and exit codes below rest on these two.
class CliPlant : public ::testing::Test {
protected:
    PlantSims sims;
    std::string plant;

    void SetUp() override
    {
        std::string why;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against
        // terminals that did not start.
        ASSERT_TRUE(sims.start(why)) << why;
        plant = sims.plantPath.toStdString();
        // The write tests count journal entries exactly, and lines left by an earlier test would
        // spoil the counts. The result is ignored because the file may well not exist yet.
        QFile::remove(defaultJournalPath());
    }
    // The plant file without the terminals whose numbers are given.
    std::string plantWithout(const std::vector<int>& numbers)
    {
        // Only the terminals array is replaced; the lines and every other key stay as they were.
        // With {2, 4}, three of the five terminals remain.
        QJsonObject top = QJsonDocument::fromJson(readAll(sims.plantPath)).object();
        QJsonArray kept;
        for (const QJsonValue& t : top.value("terminals").toArray())
            if (std::find(numbers.begin(), numbers.end(), t.toObject().value("number").toInt()) == numbers.end())
                kept.append(t);
        top.insert("terminals", kept);
        // The name is fixed, so each call replaces the plant of the call before, and a path
        // returned earlier then leads to the newest content. Use one result before asking for the
        // next.
        const QString path = sims.path(QStringLiteral("smaller.vkplant"));
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a string.
        EXPECT_TRUE(writeAll(path, QJsonDocument(top).toJson()));
        return path.toStdString();
    }
    // Text that does not parse, or is not an array, comes back as an empty array, so callers check
    // the size before they trust an index.
    static QJsonArray jsonArray(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).array(); }
};

// One run gives one exit code for the whole plant: 4 for a silent terminal outranks 1 for a
// differing one, and 0 needs every terminal to match.
TEST_F(CliPlant, StatusExitCodesFollowTheWorstTerminal)
{
    struct Case {
        const char* name;
        std::vector<int> without;
        int code;
    };
    // The full plant has both terminal 2 differing and terminal 4 silent, so the first case proves
    // the ranking. Taking out 4 leaves the difference alone, and taking out 2 as well leaves only
    // matches.
    const Case cases[] = {
        {"a silent terminal, whatever else differs", {}, 4},
        {"one differs", {4}, 1},
        {"every terminal holds its file", {2, 4}, 0},
    };
    for (const Case& c : cases) {
        const std::string file = c.without.empty() ? plant : plantWithout(c.without);
        const RunResult r = run({"plant", "status", file});
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out << r.err;
    }
}

TEST_F(CliPlant, TheSettingsFilesTerminalNumberIsNotThePlants)
{
    // The settings file's terminal is the window's; a plant names its own, so any number there will do.
    const std::string file = plantWithout({2, 4});
    // The reduced plant exits with 0 by itself, so any other code here would come from the Device
    // value in the settings file.
    for (const char* device : {"0", "300"}) {
        const QString settings = sims.path(QStringLiteral("device%1.INI").arg(device));
        ASSERT_TRUE(writeAll(settings, QByteArray("[ComportSettings]\nDevice=") + device + "\n"));
        const RunResult r = run({"plant", "status", file, "--settings", settings.toStdString()});
        EXPECT_EQ(r.code, 0) << "Device=" << device << "\n" << r.out << r.err;
    }
}

TEST_F(CliPlant, StatusPrintsATableOrOneObjectPerTerminal)
{
    RunResult r = run({"plant", "status", plant});
    ASSERT_EQ(r.code, 4) << r.err;
    // The files are indexed by terminal number. This print is expected for terminals 1 and 2
    // alike, since both hold the same image.
    const std::string print1 = fingerprintText(sims.files[1]);
    EXPECT_NE(r.out.find("line\tnumber\tname\tfile\tstate\tfingerprint\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Линия 1\t1\tВесы 1\tvesy1.vkf\tmatches\t" + print1 + "\n"), std::string::npos) << r.out;
    // The fingerprint column shows what the terminal holds, not what its file holds: terminal 2
    // has the print of file 1 and therefore differs from vesy2.vkf.
    EXPECT_NE(r.out.find("Линия 1\t2\tВесы 2\tvesy2.vkf\tdiffers\t" + print1 + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Линия 2\t4\tВесы 4\tvesy4.vkf\tsilent\t-\n"), std::string::npos) << r.out;
    // The table keeps only a dash for a silent terminal; the message about it goes to the error
    // stream, which leaves the output parseable.
    EXPECT_NE(r.err.find("Линия 2 terminal 4: "), std::string::npos) << r.err;

    r = run({"plant", "status", plant, "--json"});
    ASSERT_EQ(r.code, 4);
    const QJsonArray list = jsonArray(r.out);
    ASSERT_EQ(list.size(), 5) << r.out;
    // The array follows the order of the plant file, so index 1 is terminal 2 and index 3 is
    // terminal 4.
    const QJsonObject two = list[1].toObject();
    EXPECT_EQ(two.value("line").toString(), QStringLiteral("Линия 1"));
    EXPECT_EQ(two.value("number").toInt(), 2);
    EXPECT_EQ(two.value("name").toString(), QStringLiteral("Весы 2"));
    EXPECT_EQ(two.value("file").toString(), QDir::toNativeSeparators(sims.path(QStringLiteral("vesy2.vkf"))));
    EXPECT_EQ(two.value("state").toString(), QStringLiteral("differs"));
    EXPECT_EQ(two.value("fingerprint").toString().toStdString(), print1);
    EXPECT_EQ(two.value("fileFingerprint").toString().toStdString(), fingerprintText(sims.files[2]));
    EXPECT_EQ(two.value("differing").toArray().size(), 2);
    // A missing key would read as undefined, for which isNull is false. The key must therefore be
    // present with an explicit null.
    EXPECT_TRUE(list[3].toObject().value("fingerprint").isNull());
    EXPECT_EQ(list[3].toObject().value("state").toString(), QStringLiteral("silent"));

    // What it found is kept beside the plant for the window.
    const PlantStates states = readPlantStates(plantStatePath(sims.plantPath));
    // States are keyed by line name and terminal number, joined with a slash.
    EXPECT_EQ(states.value(QStringLiteral("Линия 1/2")).state, PlantState::differs);
    EXPECT_TRUE(states.value(QStringLiteral("Линия 3/5")).checked.isValid());
}

TEST_F(CliPlant, VerifyListsTheDifferencesAndSums)
{
    const RunResult r = run({"plant", "verify", plantWithout({4})});
    EXPECT_EQ(r.code, 1) << r.err;
    // These two names are the same two differences that status counts in its JSON array for
    // terminal 2.
    EXPECT_NE(r.out.find("\t\tdiffers: Выход 1, Таймер 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 identical, 1 different, 0 not read\n"), std::string::npos) << r.out;
}

TEST_F(CliPlant, ARefusedPlantFileIsExitThreeWithThePlace)
{
    const QString bad = sims.path(QStringLiteral("bad.vkplant"));
    // The only line is A while the terminal names B, so the plant is refused while it is being
    // read, and the message gives the index and key of the offending entry.
    ASSERT_TRUE(writeAll(bad, R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}], "terminals": [{"line": "B", "number": 1, "file": "a.vkf"}]})"));
    const RunResult r = run({"plant", "status", bad.toStdString()});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("terminals[0].line: the plant has no line \"B\""), std::string::npos) << r.err;
    // Exit 2 is for a command line that cannot be carried out, against 3 for a bad file: an
    // unknown subcommand, a write that names no terminal, a terminal the plant does not have, and
    // an option that status does not take.
    EXPECT_EQ(run({"plant", "lookup", plant}).code, 2);
    EXPECT_EQ(run({"plant", "write", plant}).code, 2);
    EXPECT_EQ(run({"plant", "write", plant, "9"}).code, 2);
    EXPECT_EQ(run({"plant", "status", plant, "--dir", "x"}).code, 2);
}

TEST_F(CliPlant, BackupMakesAFolderPerRunAndSaysWhenATerminalWasNotRead)
{
    const std::string dir = sims.file(QStringLiteral("backups"));
    RunResult r = run({"plant", "backup", plant, "--dir", dir});
    // The silent terminal sets the exit code but does not stop the backup: this run still leaves
    // its folder, which is counted below.
    EXPECT_EQ(r.code, 4) << r.out << r.err;  // terminal 4 is silent
    r = run({"plant", "backup", plantWithout({4}), "--dir", dir});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // Sorting by name puts the later run last, so runs[1] belongs to the second command, whose
    // output r now holds.
    const QStringList runs = QDir(QString::fromStdString(dir)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(runs.size(), 2) << runs.join(' ').toStdString();  // one second or two: never the same folder
    const QStringList files = QDir(QString::fromStdString(dir) + "/" + runs[1]).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 4);
    // A backup is named by line, terminal number and fingerprint of the image read.
    EXPECT_TRUE(files.contains(QStringLiteral("Линия 3-5-") + QString::fromStdString(fingerprintText(sims.files[5])) + ".vkf"));
    const QString runFolder = QDir::toNativeSeparators(QString::fromStdString(dir) + "/" + runs[1]);
    EXPECT_NE(r.out.find("backups in " + runFolder.toStdString()), std::string::npos) << r.out;
    // The second run used the reduced plant, so its states lie beside that file and not beside the
    // full plant.
    EXPECT_TRUE(readPlantStates(plantStatePath(sims.path(QStringLiteral("smaller.vkplant"))))
                    .value(QStringLiteral("Линия 1/1"))
                    .backedUp.isValid());
}

TEST_F(CliPlant, WriteGoesIntoBothJournalsWithBeforeAndAfter)
{
    // Terminal 2 is chosen because it differs from its file, which makes the before and after
    // fingerprints distinct.
    const RunResult r = run({"plant", "write", plant, "Линия 1/2", "--backup", sims.file(QStringLiteral("wb"))});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Линия 1 terminal 2: ok\n"), std::string::npos) << r.out;
    ConfigImage saved;
    // saved2.vkf appears only once terminal 2 has been written, so this checks what arrived at the
    // terminal and not merely what the command reported.
    ASSERT_EQ(loadConfigFile(sims.file(QStringLiteral("saved2.vkf")), saved), LoadResult::read);
    EXPECT_TRUE(saved == sims.files[2]);

    // A plant write is recorded twice, beside the plant and in the per-user journal, and both
    // entries must agree in every field.
    for (const QString& journal : {plantJournalPath(sims.plantPath), defaultJournalPath()}) {
        const JournalRead read = readJournal(journal);
        ASSERT_EQ(read.entries.size(), 1u) << journal.toStdString();
        const JournalEntry& e = read.entries[0];
        EXPECT_EQ(e.operation, QStringLiteral("write-all"));
        EXPECT_EQ(e.terminal, 2);
        EXPECT_EQ(e.port.toStdString(), sims.line1.linkPath());
        EXPECT_EQ(e.baud, 115200);
        EXPECT_EQ(e.file, sims.path(QStringLiteral("vesy2.vkf")));
        EXPECT_EQ(e.fingerprint.toStdString(), fingerprintText(sims.files[2]));
        EXPECT_EQ(e.before.toStdString(), fingerprintText(sims.files[1]));
        EXPECT_EQ(e.after.toStdString(), fingerprintText(sims.files[2]));
        EXPECT_EQ(e.result, QStringLiteral("ok"));
    }
    RunResult shown = run({"journal", "--plant", plant, "--json"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    ASSERT_EQ(jsonArray(shown.out).size(), 1);
    EXPECT_EQ(jsonArray(shown.out)[0].toObject().value("before").toString().toStdString(), fingerprintText(sims.files[1]));
    // With no plant named, the per-user journal is read. The tabs around the number and operation
    // keep the match to whole columns.
    shown = run({"journal", "--terminal", "2"});
    EXPECT_NE(shown.out.find("\t2\twrite-all\t"), std::string::npos) << shown.out;
    // A filter that matches nothing still prints a valid, empty array.
    EXPECT_EQ(run({"journal", "--terminal", "3", "--json"}).out, "[\n]\n");
    EXPECT_EQ(run({"journal", "--since", "2999-01-01", "--json"}).out, "[\n]\n");
    EXPECT_EQ(run({"journal", "--since", "soon"}).code, 2);
}

TEST_F(CliPlant, AJournalThatCannotBeWrittenRefusesTheWriteUnlessForced)
{
    // Only the plant's journal is blocked; the per-user one stays writable, as the last check of
    // this test needs.
    QDir().mkpath(plantJournalPath(sims.plantPath));  // a folder where the journal should be
    RunResult r = run({"plant", "write", plant, "Линия 1/2"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("the journal of writes cannot be written: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written (--force writes without it)"), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(sims.path(QStringLiteral("saved2.vkf"))));  // the terminal was never written

    // Force lets the write through but does not hide the lost journal line: the exit code is 3
    // again, so only the message and the terminal's content tell the two outcomes apart.
    r = run({"plant", "write", plant, "Линия 1/2", "--force"});
    EXPECT_EQ(r.code, 3) << r.err;  // written, but not journaled beside the plant
    EXPECT_NE(r.err.find("the write is not in the journal: "), std::string::npos) << r.err;
    ConfigImage saved;
    ASSERT_EQ(loadConfigFile(sims.file(QStringLiteral("saved2.vkf")), saved), LoadResult::read);
    EXPECT_TRUE(saved == sims.files[2]);
    EXPECT_EQ(readJournal(defaultJournalPath()).entries.size(), 1u);  // the per-user one has it
}

TEST_F(CliPlant, EveryDeviceWriteIsJournaled)
{
    const std::string port = sims.line3.linkPath();
    const std::string file = sims.file(QStringLiteral("vesy5.vkf"));
    struct Case {
        std::vector<std::string> args;
        const char* operation;
        const char* element;
    };
    // The order matters: the first write leaves terminal 5 holding the file, so the second, which
    // reads first for its backup, finds nothing to do. Journal entries are later matched to these
    // cases by index.
    const Case cases[] = {
        {{"write", file}, "write-all", ""},
        {{"write", file, "--verify", "--backup", sims.file(QStringLiteral("b"))}, "write-all", ""},
        {{"write-selected", "timer", "3", file}, "write-selected", "timer 3"},
        {{"start", "timer", "3"}, "start", "timer 3"},
        {{"stop", "output", "2"}, "stop", "output 2"},
        {{"reset"}, "reset", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (const char* extra : {"--port", port.c_str(), "--address", "5", "--baud", "9600", "--fast"})
            args.push_back(extra);
        const RunResult r = run(args);
        // Fatal, since one failed command would make the comparisons by index below meaningless.
        ASSERT_EQ(r.code, 0) << c.operation << r.err;
    }
    const JournalRead read = readJournal(defaultJournalPath());
    // The second command wrote nothing yet still has its entry, so the count equals the number of
    // commands.
    ASSERT_EQ(read.entries.size(), std::size(cases));
    for (std::size_t k = 0; k < read.entries.size(); ++k) {
        const JournalEntry& e = read.entries[k];
        EXPECT_EQ(e.operation, QString::fromUtf8(cases[k].operation)) << k;
        EXPECT_EQ(e.element, QString::fromUtf8(cases[k].element)) << k;
        EXPECT_EQ(e.terminal, 5);
        EXPECT_EQ(e.baud, 9600);
        // The second write found the file held already: read for the backup, nothing written.
        EXPECT_EQ(e.result, k == 1 ? QStringLiteral("already held: nothing written") : QStringLiteral("ok")) << k;
    }
    EXPECT_EQ(read.entries[0].fingerprint.toStdString(), fingerprintText(sims.files[5]));
    EXPECT_TRUE(read.entries[0].before.isEmpty());  // not read
    EXPECT_EQ(read.entries[1].before.toStdString(), fingerprintText(sims.files[5]));

    // A failed write is journaled with what failed.
    const RunResult failed = run({"write", file, "--port", port, "--address", "9", "--timeout", "20", "--repetitions", "0"});
    EXPECT_EQ(failed.code, 1);
    const JournalRead after = readJournal(defaultJournalPath());
    ASSERT_EQ(after.entries.size(), std::size(cases) + 1);
    // Only the start of the result is compared, which leaves the rest of the message free to
    // change.
    EXPECT_TRUE(after.entries.back().result.startsWith(QStringLiteral("failed: Ошибка: нет ответа."))) << after.entries.back().result.toStdString();
}

}  // namespace
