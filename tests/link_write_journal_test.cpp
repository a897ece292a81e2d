// The journal of writes: its lines, appending and syncing, a torn last line, a
// journal that cannot be written, a killed writer, and what each kind of write
// puts into its entry.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "link/exchange_engine.h"
#include "link/terminal_check.h"
#include "link/write_journal.h"
#include "model/fingerprint.h"
#ifndef _WIN32
#include "tests/support/full_disk.h"
#endif
#include "tests/support/qt_files.h"

namespace {

// Checks that journal entries survive being written and read back, and that a finished exchange
// yields the right entry. The first tests append entries from entryFor to files in a temporary
// folder and read them again after a torn line, a killed writer or a full disk. The later ones
// fill an ExchangeResult or CheckResult by hand and compare what journalEntryOf makes of it, with
// no journal file involved. entryFor starts from journalEntry(), which supplies the user and
// version, and then fixes the time, terminal and port so that the expected values are known.
JournalEntry entryFor(int terminal, const QString& operation, const QDateTime& time)
{
    JournalEntry entry = journalEntry();
    entry.time = time;
    entry.terminal = terminal;
    entry.operation = operation;
    entry.port = QStringLiteral("/dev/ttyUSB0");
    entry.baud = 19200;
    entry.result = QStringLiteral("ok");
    return entry;
}

class WriteJournal : public ::testing::Test {
protected:
    // Made anew for each test and removed with the fixture, so tests can reuse the name
    // journal.jsonl without seeing each other's lines.
    QTemporaryDir dir;
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Kept in UTC so that the expected text, ending in Z, does not depend on the time zone of the
    // machine.
    const QDateTime t0 = QDateTime(QDate(2027, 1, 2), QTime(10, 0), Qt::UTC);
};

TEST_F(WriteJournal, ALineCarriesEveryFieldAndReadsBack)
{
    JournalEntry entry = entryFor(7, QStringLiteral("write-all"), t0);
    // The space and the Cyrillic letters make the round trip cover a path that is not plain ASCII.
    entry.file = QStringLiteral("/tmp/весы 1.vkf");
    entry.fingerprint = QStringLiteral("1A2B3C4D");
    entry.before = QStringLiteral("00000000");
    entry.after = QStringLiteral("1A2B3C4D");
    const QByteArray line = journalLine(entry);
    // The line comes without its newline; appendJournal adds that. A newline inside would split
    // one entry into two broken lines.
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_TRUE(line.contains("\"time\":\"2027-01-02T10:00:00.000Z\"")) << line.toStdString();
    // Looks for the key names as text, because the round trip below would still pass if a key were
    // renamed in both the writer and the parser.
    for (const char* key : {"user", "host", "version", "port", "baud", "terminal", "operation", "file", "fingerprint",
                            "before", "after", "result"})
        EXPECT_TRUE(line.contains(QByteArray("\"") + key + "\":")) << key;
    EXPECT_FALSE(entry.user.isEmpty());
    EXPECT_FALSE(entry.version.isEmpty());
    JournalEntry back;
    ASSERT_TRUE(parseJournalLine(line, back));
    EXPECT_EQ(back, entry);
}

TEST_F(WriteJournal, ATornLastLineIsSkippedAndTheNextStandsOnItsOwnLine)
{
    const QString journal = path(QStringLiteral("journal.jsonl"));
    QString error;
    ASSERT_TRUE(appendJournal({journal}, entryFor(3, QStringLiteral("write-all"), t0), error));
    {
        // The inner block destroys the QFile, which flushes and closes it, so the fragment is on
        // file before readJournal looks.
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(journalLine(entryFor(4, QStringLiteral("write-all"), t0)).left(40));  // killed mid-line
    }
    JournalRead read = readJournal(journal);
    // A fragment at the very end with no newline is what an interrupted append leaves, so it
    // yields neither an entry nor a warning.
    EXPECT_EQ(read.entries.size(), 1u);
    EXPECT_TRUE(read.warnings.isEmpty());

    // This append has to end the fragment's line first. Otherwise the entry of terminal 5 would be
    // glued to the fragment and lost with it.
    ASSERT_TRUE(appendJournal({journal}, entryFor(5, QStringLiteral("stop"), t0), error));
    read = readJournal(journal);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[1].terminal, 5);
    ASSERT_EQ(read.warnings.size(), 1);  // the torn line, now inside the journal
    EXPECT_TRUE(read.warnings[0].contains(QStringLiteral("line 2"))) << read.warnings[0].toStdString();
}

#ifndef _WIN32  // the file's inode, a killed child process, a full or read-only disk: POSIX only
TEST_F(WriteJournal, AppendsWithoutRewritingAndFilters)
{
    const QString journal = path(QStringLiteral("sub/journal.jsonl"));  // the folder is made
    QString error;
    ASSERT_TRUE(appendJournal({journal}, entryFor(3, QStringLiteral("write-all"), t0), error)) << error.toStdString();
    const QByteArray first = readAll(journal);
    struct stat before {};
    // The inode tells appending from replacing: writing a new file and renaming it over the old
    // one would give the same content but another st_ino.
    ASSERT_EQ(::stat(journal.toLocal8Bit().constData(), &before), 0);
    ASSERT_TRUE(appendJournal({journal}, entryFor(5, QStringLiteral("start"), t0.addDays(1)), error));
    ASSERT_TRUE(appendJournal({journal}, entryFor(3, QStringLiteral("reset"), t0.addDays(2)), error));
    struct stat after {};
    ASSERT_EQ(::stat(journal.toLocal8Bit().constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, appended to
    EXPECT_TRUE(readAll(journal).startsWith(first));
    EXPECT_EQ(readAll(journal).count('\n'), 3);

    EXPECT_EQ(readJournal(journal).entries.size(), 3u);
    // The filter holds a terminal and a start time. With the time left unset, terminal 3 matches
    // on the first and third day, which gives write-all and then reset.
    const JournalRead three = readJournal(journal, {3, {}});
    ASSERT_EQ(three.entries.size(), 2u);
    EXPECT_EQ(three.entries[1].operation, QStringLiteral("reset"));
    // Terminal 0 stands for any terminal, and the start time is inclusive: the entry of terminal 5
    // lies exactly on t0 plus one day and still counts, so two of the three remain.
    const JournalRead since = readJournal(journal, {0, t0.addDays(1)});
    ASSERT_EQ(since.entries.size(), 2u);
    EXPECT_EQ(since.entries[0].terminal, 5);
    EXPECT_TRUE(readJournal(path(QStringLiteral("none.jsonl"))).error.isEmpty());  // no journal yet: empty
}

TEST_F(WriteJournal, EveryLineIsWholeAfterTheWriterIsKilled)
{
    const QString journal = path(QStringLiteral("journal.jsonl"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child holds a copy of the fixture and must not leave this block, or its copy of
    // QTemporaryDir would delete the folder the parent is using. The endless loop keeps it here,
    // and SIGKILL ends it without running destructors.
    if (child == 0) {
        QString error;
        // The terminal number runs from 1 to 247 and starts over, staying within the Modbus
        // address range however long the loop lasts.
        for (int k = 0;; ++k)
            appendJournal({journal}, entryFor(1 + k % 247, QStringLiteral("write-all"), t0), error);
    }
    // Killed while it writes, after some lines are there.
    for (int wait = 0; wait < 2000 && readAll(journal).count('\n') < 20; ++wait)
        ::usleep(5000);
    ::kill(child, SIGKILL);
    // Waiting for the child reaps it and makes sure it is gone, so no append can run while the
    // journal is read below.
    int status = 0;
    ::waitpid(child, &status, 0);
    const JournalRead read = readJournal(journal);
    // The polling above gives up after 2000 waits of 5 ms, about 10 seconds, so a child that
    // writes too little fails here instead of hanging the test.
    EXPECT_GE(read.entries.size(), 20u);
    // The kill may leave a torn last line, which raises no warning. A warning here would mean a
    // broken line in the middle of the journal.
    EXPECT_TRUE(read.warnings.isEmpty()) << read.warnings.join('\n').toStdString();
}

TEST_F(WriteJournal, AJournalThatCannotBeWrittenIsSaidBeforeAndAfter)
{
    // A folder that cannot be made (a file is in the way).
    ASSERT_TRUE(writeAll(path(QStringLiteral("blocker")), {}));
    // The parent of this path is a regular file, so making the folder fails for root as well,
    // which a permission bit would not ensure.
    const QString blocked = path(QStringLiteral("blocker/journal.jsonl"));
    EXPECT_FALSE(journalProblem(blocked).isEmpty());
    // The text starts with the path that has the problem, here the second of the two, so the user
    // can tell which journal is meant.
    EXPECT_TRUE(journalProblems({path(QStringLiteral("ok.jsonl")), blocked}).startsWith(blocked));
    QString error;
    // One failing path makes the whole call return false, but it does not undo the line already
    // put into the other journal.
    EXPECT_FALSE(appendJournal({path(QStringLiteral("ok.jsonl")), blocked}, entryFor(1, QStringLiteral("start"), t0), error));
    EXPECT_TRUE(error.startsWith(blocked)) << error.toStdString();
    EXPECT_EQ(readJournal(path(QStringLiteral("ok.jsonl"))).entries.size(), 1u);  // the other journal has it

    // A full disk: refused by the probe when the disk is a full tmpfs, and the
    // append fails either way, leaving what the journal held.
    const QString diskFolder = path(QStringLiteral("disk"));
    FullDisk disk(diskFolder.toStdString());
    const QString full = QDir(diskFolder).filePath(QStringLiteral("journal.jsonl"));
    // Appended while there is still room, so that the failed append later has earlier content it
    // could damage.
    ASSERT_TRUE(appendJournal({full}, entryFor(2, QStringLiteral("write-all"), t0), error)) << error.toStdString();
    const QByteArray held = readAll(full);
    disk.fill();
    if (disk.isTmpfs()) {
        EXPECT_FALSE(journalProblem(full).isEmpty());
    }
    std::string line(20000, 'x');  // more than the last block's room
    JournalEntry big = entryFor(2, QStringLiteral("write-all"), t0);
    big.result = QString::fromStdString(line);
    EXPECT_FALSE(appendJournal({full}, big, error)) << disk.describe();
    EXPECT_FALSE(error.isEmpty());
    disk.release();
    // Only the start is compared, because a failed append may leave part of the big line behind.
    // The count below shows that such a remainder is not taken for an entry.
    EXPECT_TRUE(readAll(full).startsWith(held));
    EXPECT_EQ(readJournal(full).entries.size(), 1u);
}

TEST_F(WriteJournal, AReadOnlyFolderIsAProblem)
{
    // A read-only mount refuses root too, unlike a folder without write permission. Mounting needs
    // rights the test process may lack, hence the skip.
    ReadOnlyDisk disk(path(QStringLiteral("ro")).toStdString());
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_TRUE(disk.seal());
    EXPECT_FALSE(journalProblem(path(QStringLiteral("ro/journal.jsonl"))).isEmpty());
}
#endif

// ---- what each kind of write puts into its entry ----

ComportSettings usbSettings()
{
    ComportSettings settings;
    // Entries are expected to carry the mapped device path, not the COM1 name.
    settings.portPaths[QStringLiteral("COM1")] = QStringLiteral("/dev/ttyUSB0");
    // An index, not a rate: the entry must show it as 19200.
    settings.baudIndex = 2;
    settings.deviceAddress = 7;
    return settings;
}

// One finished run and the texts its entry must hold. The name becomes part of the test's name, so
// it has to stay free of spaces and punctuation.
struct RunCase {
    const char* name;
    ExchangeMode mode;
    ExchangeFailure failure;
    const char* operation;
    const char* element;
    const char* result;  // the start of the result
    // True also for a write that failed: the journal must still say which file and image were
    // being sent. Start, stop and reset send no image, so both fields stay empty.
    bool writes;         // names the file and what was written
};

const RunCase runCases[] = {
    {"WriteAll", emWriteAll, ExchangeFailure::none, "write-all", "", "ok", true},
    {"WriteAllFailed", emWriteAll, ExchangeFailure::noReply, "write-all", "", "failed: Ошибка: нет ответа. Записано блоков: 4 из 41.", true},
    {"WriteSelected", emWriteSelected, ExchangeFailure::none, "write-selected", "timer 3", "ok", true},
    {"Start", emStart, ExchangeFailure::none, "start", "timer 3", "ok", false},
    {"StopStopped", emStop, ExchangeFailure::stopped, "stop", "timer 3", "stopped", false},
    {"Reset", emResetAll, ExchangeFailure::none, "reset", "", "ok", false},
};

class PlainRunEntry : public ::testing::TestWithParam<RunCase> {};

TEST_P(PlainRunEntry, NamesTheOperationElementAndResult)
{
    ExchangeResult run;
    run.mode = GetParam().mode;
    run.failure = GetParam().failure;
    // The failure text and block counts are set in every case, so the runs that succeeded or were
    // stopped also prove that these do not leak into their result.
    run.failureText = QStringLiteral("Ошибка: нет ответа.");
    run.blocksTransferred = 4;
    run.blocksInTransfer = 41;
    // Tab 2 with row 2 comes out as "timer 3", the number being one above the index. Write-all and
    // reset get the same pair but must leave the element empty, as they concern the whole
    // terminal.
    run.tab = 2;
    run.row = 2;
    ConfigImage written;
    written.setReg(5, 0x1234);
    const JournalEntry entry = journalEntryOf(run, usbSettings(), QStringLiteral("/p/vesy.vkf"), written);
    EXPECT_EQ(entry.operation, QString::fromUtf8(GetParam().operation));
    EXPECT_EQ(entry.file, GetParam().writes ? QStringLiteral("/p/vesy.vkf") : QString());
    EXPECT_EQ(entry.fingerprint, GetParam().writes ? QString::fromStdString(fingerprintText(written)) : QString());
    EXPECT_EQ(entry.element, QString::fromUtf8(GetParam().element));
    // Compared as a whole, so a case has to give the full text, including "4 из 41" for the failed
    // write.
    EXPECT_EQ(entry.result, QString::fromUtf8(GetParam().result));
    EXPECT_EQ(entry.port, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(entry.baud, 19200);
    EXPECT_EQ(entry.terminal, 7);
    // journalEntryOf is given no time and sets one itself, so the test can check only that it is
    // valid and in UTC.
    EXPECT_TRUE(entry.time.isValid());
    EXPECT_EQ(entry.time.timeSpec(), Qt::UTC);
}

INSTANTIATE_TEST_SUITE_P(Runs, PlainRunEntry, ::testing::ValuesIn(runCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(CheckedWriteEntry, BeforeAndAfterComeFromTheReadsThatWereMade)
{
    // The two images differ in register 5 alone, which is enough to give them different
    // fingerprints and so to tell "before" from "after".
    ConfigImage document;
    document.setReg(5, 0x1234);
    ConfigImage old;
    old.setReg(5, 0x4321);
    const QString documentPrint = QString::fromStdString(fingerprintText(document));
    const QString oldPrint = QString::fromStdString(fingerprintText(old));

    CheckResult write;
    write.run = CheckResult::write;
    write.outcome = CheckOutcome::verified;
    write.document = document;
    // The image read as the backup gives "before", and the one read back from the terminal gives
    // "after".
    write.backup = old;
    write.terminal = document;
    write.backupFile = QStringLiteral("/b/x.vkf");
    JournalEntry entry = journalEntryOf(write, usbSettings(), QStringLiteral("/p/vesy.vkf"));
    EXPECT_EQ(entry.operation, QStringLiteral("write-all"));
    EXPECT_EQ(entry.file, QStringLiteral("/p/vesy.vkf"));
    EXPECT_EQ(entry.fingerprint, documentPrint);
    EXPECT_EQ(entry.before, oldPrint);
    EXPECT_EQ(entry.after, documentPrint);
    EXPECT_EQ(entry.result, QStringLiteral("ok"));

    // The copy still carries the backup and terminal images, but with no backup file and the
    // outcome "written" they must not be reported as reads.
    CheckResult plain = write;  // no backup, no read-back
    plain.backupFile.clear();
    plain.outcome = CheckOutcome::written;
    entry = journalEntryOf(plain, usbSettings(), QStringLiteral("/p/vesy.vkf"));
    EXPECT_TRUE(entry.before.isEmpty());
    EXPECT_TRUE(entry.after.isEmpty());

    // Here too the backup file is empty, yet "before" is filled: finding that the terminal already
    // holds the document took a read, so the outcome counts as well as the file name.
    CheckResult held = write;
    held.outcome = CheckOutcome::alreadyHeld;
    held.backupFile.clear();
    held.backup = document;
    entry = journalEntryOf(held, usbSettings(), QStringLiteral("/p/vesy.vkf"));
    EXPECT_EQ(entry.before, documentPrint);
    EXPECT_TRUE(entry.result.startsWith(QStringLiteral("already held")));

    CheckResult differs = write;
    differs.outcome = CheckOutcome::verifyDiffers;
    differs.terminal = old;
    // Two default elements are enough, since the result text uses only their number.
    differs.differences.resize(2);
    entry = journalEntryOf(differs, usbSettings(), QStringLiteral("/p/vesy.vkf"));
    EXPECT_EQ(entry.after, oldPrint);
    EXPECT_EQ(entry.result, QStringLiteral("verification failed: 2 elements differ"));

    // A restore writes an earlier backup, so the entry takes its file from backupFile. The path
    // argument is empty and must not replace it.
    CheckResult restore;
    restore.run = CheckResult::restore;
    restore.outcome = CheckOutcome::restored;
    restore.document = old;
    restore.backupFile = QStringLiteral("/b/x.vkf");
    entry = journalEntryOf(restore, usbSettings(), QString());
    EXPECT_EQ(entry.operation, QStringLiteral("restore"));
    EXPECT_EQ(entry.file, QStringLiteral("/b/x.vkf"));
    EXPECT_EQ(entry.fingerprint, oldPrint);
    EXPECT_TRUE(entry.before.isEmpty());

    CheckResult unread;  // the backup read failed: nothing written
    unread.run = CheckResult::write;
    unread.outcome = CheckOutcome::readFailed;
    unread.failedRun.failure = ExchangeFailure::noReply;
    unread.failedRun.failureText = QStringLiteral("Ошибка: нет ответа.");
    entry = journalEntryOf(unread, usbSettings(), QStringLiteral("/p/vesy.vkf"));
    // The prefix tells a failed read before the write from a write that broke off, after which the
    // terminal may hold a mixture.
    EXPECT_EQ(entry.result, QStringLiteral("not written: failed: Ошибка: нет ответа."));
}

TEST(JournalDate, TakesADayOrATime)
{
    // A bare day means local midnight, while the time ending in Z below is taken as UTC.
    EXPECT_EQ(parseJournalDate(QStringLiteral("2027-01-02")), QDate(2027, 1, 2).startOfDay());
    EXPECT_EQ(parseJournalDate(QStringLiteral("2027-01-02T10:00:00Z")),
              QDateTime(QDate(2027, 1, 2), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(parseJournalDate(QStringLiteral("yesterday")).isValid());
}

TEST(JournalPaths, PerUserAndBesideThePlant)
{
    // Only the end is compared, as the beginning depends on the user and the platform.
    EXPECT_TRUE(defaultJournalPath().endsWith(QStringLiteral("Ramvel Tools/journal.jsonl"))) << defaultJournalPath().toStdString();
    // The .vkplant ending is replaced, not extended, and the folder and the rest of the name are
    // kept.
    EXPECT_EQ(plantJournalPath(QStringLiteral("/p/Цех 2.vkplant")), QStringLiteral("/p/Цех 2.journal.jsonl"));
}

}  // namespace
