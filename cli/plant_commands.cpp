/*
 * Runs the commands that work on a whole plant file, checking, backing up or writing its
 * terminals, and lists the journal of writes. runPlant checks the action and its arguments,
 * loadPlant reads the plant and the settings, and runCheck, runBackup or runWrite then starts a
 * PlantRunner through runPlantTask. The runner reports by signals, so a local event loop waits for
 * its end while the outcomes gather in a vector. The terminal member of an outcome is an index
 * into plant.terminals, so outcomes make sense only together with the plant they came from. From
 * them come the printed rows, the stored states and the exit code.
 */
#include "cli/plant_commands.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <ostream>

#include "cli/device_commands.h"
#include "cli/offline_commands.h"
#include "link/plant_runner.h"
#include "link/write_journal.h"
#include "modbus/modbus.h"

namespace {

std::string native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

std::string jsonText(const QJsonArray& array)
{
    // Indented JSON already ends with a line break, so callers print it without adding one.
    return QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

// The plant file named by the command, and the settings its lines start from: the settings
// file's, with the command line's exchange options over the lines' own.
int loadPlant(const ParsedArgs& args, CliStreams& io, const std::string& file, Plant& plant, ComportSettings& base)
{
    QString error;
    if (!readPlant(QString::fromStdString(file), plant, error)) {
        printError(io, error.toStdString());
        return exitFile;
    }
    QString settingsPath;
    if (const int code = commandSettingsFile(args, io, settingsPath); code != exitOk)
        return code;
    // The settings file's port and terminal are not the plant's: only how a line is worked is taken.
    base = settingsPath.isEmpty() ? ComportSettings() : readSettings(settingsPath);
    std::string reason;
    // Must come before the loop below, which copies the command line's values out of base.
    if (const int code = resolveLineSettings(args, base, reason); code != exitOk) {
        printError(io, reason);
        io.err << usageLine(args.command) << "\n";
        return code;
    }
    // Only an option that was really given replaces a line's own value; otherwise the defaults in
    // base would override the plant file. With timeout alone on the command line, each line gets
    // that timeout but keeps its own repetitions and block.
    for (PlantLine& line : plant.lines) {
        if (args.has("fast"))
            line.fast = true;
        if (args.has("timeout"))
            line.timeout = base.pacing.responseTimeoutMs;
        if (args.has("repetitions"))
            line.repetitions = base.pacing.repetitions;
        if (args.has("block"))
            line.block = base.pacing.blockRegisters;
    }
    return exitOk;
}

// Runs task over terminals (all when empty) to its end; outcomes in the plant's order.
std::vector<PlantOutcome> runPlantTask(const ParsedArgs& args, CliStreams& io, const Plant& plant,
                                       const ComportSettings& base, PlantTask task, const std::vector<int>& terminals,
                                       const QString& backupFolder, QString& runFolder, QString& error)
{
    PlantRunner runner;
    runner.setBaseSettings(base);
    runner.setBackupFolder(backupFolder);
    std::vector<PlantOutcome> outcomes;
    // Connected before start, so that no outcome reported early is lost. The outcomes arrive in
    // the order in which the terminals finish.
    QObject::connect(&runner, &PlantRunner::terminalFinished,
                     [&outcomes](const PlantOutcome& outcome) { outcomes.push_back(outcome); });
    if (args.has("log"))
        QObject::connect(&runner, &PlantRunner::logLine, [&](int line, const QString& text, LogColour) {
            io.err << plant.lines[line].name.toStdString() << ": " << text.toStdString() << "\n" << std::flush;
        });
    QEventLoop loop;
    QObject::connect(&runner, &PlantRunner::finished, &loop, &QEventLoop::quit);
    // Without this return the loop would wait for the end of a run that never began. The caller
    // finds the reason in error, and runFolder stays as it was.
    if (!runner.start(plant, task, terminals, &error))
        return outcomes;
    loop.exec();
    runFolder = runner.runFolder();
    // Sorting by index brings back the order of the plant file: outcomes that arrived for
    // terminals 2, 0, 1 are returned as 0, 1, 2.
    std::sort(outcomes.begin(), outcomes.end(),
              [](const PlantOutcome& a, const PlantOutcome& b) { return a.terminal < b.terminal; });
    return outcomes;
}

// The outcomes into the plant's state file (what the window shows as last checked and backed up).
void keepStates(CliStreams& io, const Plant& plant, const std::vector<PlantOutcome>& outcomes)
{
    const QString path = plantStatePath(plant.path);
    // The stored states are read, changed only for terminals that have an outcome, and written
    // back whole, so writing one terminal keeps what is known of the others. If they cannot be
    // written, a message is printed and the command's exit code is not affected.
    PlantStates states = readPlantStates(path);
    for (const PlantOutcome& outcome : outcomes)
        applyOutcome(states[Plant::terminalKey(plant.terminals[outcome.terminal])], outcome);
    QString error;
    if (!writePlantStates(path, states, error))
        printError(io, "the plant's state is not kept: " + error.toStdString());
}

// 4 when a terminal did not answer, else 3 when a file could not be read, else 1 when one differs.
int checkExitCode(const std::vector<PlantOutcome>& outcomes)
{
    bool silent = false;
    bool fileFailed = false;
    bool differs = false;
    for (const PlantOutcome& outcome : outcomes) {
        fileFailed = fileFailed || !outcome.fileError.isEmpty();
        // A terminal whose file failed counts for neither of the other flags: without the file
        // there is nothing to compare with.
        if (!outcome.fileError.isEmpty())
            continue;
        silent = silent || !outcome.answered();
        differs = differs || (outcome.answered() && !outcome.check.differences.empty());
    }
    // The order of the choices is the priority: one terminal with an unreadable file and another
    // that differs give exitFile, and a third that is silent turns this into exitNoTerminal.
    return silent ? exitNoTerminal : fileFailed ? exitFile : differs ? exitFailure : exitOk;
}

// status and verify: a table (verify: with the differing elements and a summary), or JSON.
int runCheck(const ParsedArgs& args, CliStreams& io, const Plant& plant, const ComportSettings& base)
{
    QString runFolder;
    QString error;
    const std::vector<PlantOutcome> outcomes =
        runPlantTask(args, io, plant, base, PlantTask::check, {}, QString(), runFolder, error);
    keepStates(io, plant, outcomes);
    // status and verify do the same run and give the same JSON. In the table, verify adds the
    // differing elements and the closing counts.
    const bool verify = args.arguments[0] == "verify";
    QJsonArray list;
    int identical = 0, different = 0, unread = 0;
    if (!args.has("json"))
        io.out << "line\tnumber\tname\tfile\tstate\tfingerprint\n";
    for (const PlantOutcome& outcome : outcomes) {
        const PlantTerminal& t = plant.terminals[outcome.terminal];
        // Starts from an empty state instead of the stored one, so the row shows what this run
        // found and nothing from an earlier check.
        PlantTerminalState state;
        applyOutcome(state, outcome);
        // Unanswered or without its file, the state holds no fingerprint; the file's error is its error.
        const QString& print = state.terminalFingerprint;
        const QString& error = state.error;
        // Each outcome falls into exactly one of the three counts, so they add up to the number of
        // outcomes: five outcomes with one unanswered and one different leave three in the last
        // branch.
        if (!outcome.answered())
            ++unread;
        else if (state.state == PlantState::differs)
            ++different;
        else
            ++identical;
        if (args.has("json")) {
            QJsonObject object{{QStringLiteral("line"), t.line},
                               {QStringLiteral("number"), t.number},
                               {QStringLiteral("name"), t.name},
                               {QStringLiteral("file"), QDir::toNativeSeparators(plant.filePath(t))},
                               {QStringLiteral("state"), plantStateName(state.state)},
                               {QStringLiteral("fingerprint"), print.isEmpty() ? QJsonValue() : QJsonValue(print)},
                               {QStringLiteral("differing"), QJsonArray::fromStringList(state.differing)}};
            // A default QJsonValue is null. Values that are absent are written as null instead of
            // being left out, so each object has the same keys.
            if (!outcome.fileError.isEmpty())
                object.insert(QStringLiteral("fileFingerprint"), QJsonValue());
            else
                object.insert(QStringLiteral("fileFingerprint"),
                              fingerprintOf(outcome.check.document));
            object.insert(QStringLiteral("error"), error.isEmpty() ? QJsonValue() : QJsonValue(error));
            list.append(object);
            // In JSON the error is part of the object, so it is not printed on the error stream as
            // it is for the table.
            continue;
        }
        // The table gives the file as the plant holds it, while the JSON has the path that
        // filePath returns. An empty name or fingerprint becomes "-", which keeps the columns
        // visible.
        io.out << t.line.toStdString() << "\t" << t.number << "\t" << (t.name.isEmpty() ? "-" : t.name.toStdString())
               << "\t" << t.file.toStdString() << "\t"
               << (outcome.fileError.isEmpty() ? plantStateName(state.state).toStdString() : std::string("no file"))
               << "\t" << (print.isEmpty() ? "-" : print.toStdString()) << "\n";
        if (verify && !state.differing.isEmpty())
            io.out << "\t\tdiffers: " << state.differing.join(QStringLiteral(", ")).toStdString() << "\n";
        if (!error.isEmpty())
            printError(io, t.line.toStdString() + " terminal " + std::to_string(t.number) + ": " + error.toStdString());
    }
    if (args.has("json"))
        io.out << jsonText(list);
    else if (verify)
        io.out << identical << " identical, " << different << " different, " << unread << " not read\n";
    io.out.flush();
    return checkExitCode(outcomes);
}

int runBackup(const ParsedArgs& args, CliStreams& io, const Plant& plant, const ComportSettings& base)
{
    QString runFolder;
    QString error;
    const std::vector<PlantOutcome> outcomes = runPlantTask(
        args, io, plant, base, PlantTask::backup, {}, QString::fromStdString(args.value("dir")), runFolder, error);
    // Tested before the states are kept and the table begins, so a run that could not start leaves
    // the state file alone and prints no empty table.
    if (!error.isEmpty()) {
        printError(io, error.toStdString());
        return exitFile;
    }
    keepStates(io, plant, outcomes);
    bool unread = false;
    bool unkept = false;
    io.out << "line\tnumber\tname\tresult\tbackup\n";
    for (const PlantOutcome& outcome : outcomes) {
        const PlantTerminal& t = plant.terminals[outcome.terminal];
        // Reading and keeping are judged apart: a terminal that was read but has no backup file is
        // unkept, while one that could not be read is only unread.
        const bool read = outcome.check.outcome != CheckOutcome::readFailed;
        unread = unread || !read;
        unkept = unkept || (read && outcome.backupFile.isEmpty());
        // The first reason that applies is shown: a failed read, then a backup error, and "ok"
        // only when there is neither.
        const std::string result = !read                           ? outcome.check.failureText().toStdString()
                                   : !outcome.backupError.isEmpty() ? outcome.backupError.toStdString()
                                                                    : std::string("ok");
        io.out << t.line.toStdString() << "\t" << t.number << "\t" << (t.name.isEmpty() ? "-" : t.name.toStdString())
               << "\t" << result << "\t"
               << (outcome.backupFile.isEmpty() ? std::string("-") : native(QFileInfo(outcome.backupFile).fileName()))
               << "\n";
    }
    io.out << "backups in " << native(runFolder) << "\n";
    io.out.flush();
    // An unread terminal outranks a backup that was not kept, so a run with one of each ends with
    // exitNoTerminal.
    return unread ? exitNoTerminal : unkept ? exitFile : exitOk;
}

int runWrite(const ParsedArgs& args, CliStreams& io, const Plant& plant, const ComportSettings& base)
{
    // The action counts as an argument too: write, FILE and TERMINAL make three.
    if (args.arguments.size() != 3) {
        printError(io, "'plant write' needs FILE and TERMINAL (LINE/N, or N when one line has it)");
        io.err << usageLine(args.command) << "\n";
        return exitUsage;
    }
    const int terminal = plant.findTerminal(QString::fromStdString(args.arguments[2]));
    if (terminal < 0) {
        printError(io, "the plant has no terminal '" + args.arguments[2] + "' (give LINE/N when a number is on two lines)");
        return exitUsage;
    }
    QStringList journals;
    // Done before the run, so a journal that cannot be prepared ends the command before the write
    // is started.
    if (const int code = prepareJournal(args, io, emWriteAll, journals, plant.path); code != exitOk)
        return code;
    QString runFolder;
    QString error;
    const std::vector<PlantOutcome> outcomes = runPlantTask(args, io, plant, base, PlantTask::write, {terminal},
                                                            QString::fromStdString(args.value("backup")), runFolder, error);
    if (outcomes.empty())
        return exitFailure;
    // One terminal was asked for, so the first outcome is the one to report.
    const PlantOutcome& outcome = outcomes.front();
    const PlantTerminal& t = plant.terminals[terminal];
    const std::string who = t.line.toStdString() + " terminal " + std::to_string(t.number);
    // Returns before the state file and the journal are touched, since this attempt never became a
    // write.
    if (!outcome.fileError.isEmpty()) {
        printError(io, outcome.fileError.toStdString() + "; nothing written");
        return exitFile;
    }
    keepStates(io, plant, outcomes);
    const CheckResult& check = outcome.check;
    // The entry is made and appended before success is looked at, so a write that failed is
    // recorded as well.
    const JournalEntry entry = journalEntryOf(check, outcome.settings, plant.filePath(t));
    bool journaled = true;
    // With an empty list there is nothing to append to; journaled stays true, so this does not
    // count as a failure.
    if (!journals.isEmpty()) {
        QString journalError;
        journaled = appendJournal(journals, entry, journalError);
        if (!journaled)
            printError(io, "the write is not in the journal: " + journalError.toStdString());
    }
    const QString failure = failureMessage(check);
    if (!failure.isEmpty())
        printError(io, who + ": " + failure.toStdString());
    // Printed after a failed write too, so the user learns where the backup is when it may be
    // needed.
    if (!check.backupFile.isEmpty())
        io.out << who << ": backup " << native(check.backupFile) << "\n";
    io.out << who << ": " << entry.result.toStdString() << "\n";
    io.out.flush();
    const bool ok = check.succeeded();
    // A failed backup is reported as a file problem, other failures of the write as exitFailure. A
    // write that succeeded but did not get into the journal still ends with exitFile, so a script
    // can notice the gap.
    return !ok ? (check.outcome == CheckOutcome::backupFailed ? exitFile : exitFailure) : journaled ? exitOk : exitFile;
}

}  // namespace

int runPlant(const ParsedArgs& args, CliStreams& io)
{
    const std::string& action = args.arguments[0];
    // The action, its argument count and its options are checked before loadPlant, so a wrong
    // command line is reported without reading files.
    if (action != "status" && action != "verify" && action != "backup" && action != "write") {
        printError(io, "'" + action + "' is not a plant command: status, verify, backup or write");
        io.err << usageLine(args.command) << "\n";
        return exitUsage;
    }
    // write is left out here because it takes a terminal as well; runWrite checks its count.
    if (action != "write" && args.arguments.size() != 2) {
        printError(io, "too many arguments for 'plant " + action + "'");
        io.err << usageLine(args.command) << "\n";
        return exitUsage;
    }
    if (args.has("dir") && action != "backup") {
        printError(io, "option '--dir' applies to 'plant backup' only");
        return exitUsage;
    }
    Plant plant;
    ComportSettings base;
    if (const int code = loadPlant(args, io, args.arguments[1], plant, base); code != exitOk)
        return code;
    if (action == "backup")
        return runBackup(args, io, plant, base);
    if (action == "write")
        return runWrite(args, io, plant, base);
    // Only status and verify are left at this point; runCheck looks at the action again to tell
    // them apart.
    return runCheck(args, io, plant, base);
}

int runJournal(const ParsedArgs& args, CliStreams& io)
{
    JournalFilter filter;
    // The parser stores the number straight into the filter. The order of the tests matters, as
    // the range may be checked only after parsing succeeded. Without the option the filter keeps
    // its default.
    if (args.has("terminal") &&
        (!parseWholeNumber(args.value("terminal"), filter.terminal) || !isTerminalAddress(filter.terminal))) {
        printError(io, "'" + args.value("terminal") + "' is not a terminal number 1-255");
        return exitUsage;
    }
    if (args.has("since")) {
        filter.since = parseJournalDate(QString::fromStdString(args.value("since")));
        // A text that is no date comes back as an invalid value instead of an exception, so it has
        // to be tested here before it is used as a filter.
        if (!filter.since.isValid()) {
            printError(io, "'" + args.value("since") + "' is not a date: 2027-01-02 or 2027-01-02T10:00");
            return exitUsage;
        }
    }
    QString path = defaultJournalPath();
    // With this option the plant's own journal replaces the default one; the plant file is read
    // only to find that path.
    if (args.has("plant")) {
        Plant plant;
        QString error;
        if (!readPlant(QString::fromStdString(args.value("plant")), plant, error)) {
            printError(io, error.toStdString());
            return exitFile;
        }
        path = plantJournalPath(plant.path);
    }
    const JournalRead read = readJournal(path, filter);
    // Warnings do not stop the listing, and they go to the error stream so that the table or the
    // JSON stays parseable. Only read.error ends the command.
    for (const QString& warning : read.warnings)
        printError(io, warning.toStdString());
    if (!read.error.isEmpty()) {
        printError(io, read.error.toStdString());
        return exitFile;
    }
    if (args.has("json")) {
        QJsonArray list;
        for (const JournalEntry& entry : read.entries)
            list.append(journalObject(entry));
        io.out << jsonText(list);
    } else {
        io.out << "time\tuser\tport\tbaud\tterminal\toperation\tfile\tfingerprint\tbefore\tafter\tresult\n";
        const auto dash = [](const QString& text) { return text.isEmpty() ? std::string("-") : text.toStdString(); };
        // User and host share one column as user@host, and an element follows its operation after
        // a space, so each row matches the eleven columns of the header.
        for (const JournalEntry& e : read.entries)
            io.out << e.time.toString(Qt::ISODate).toStdString() << "\t" << dash(e.user) << "@" << dash(e.host) << "\t"
                   << e.port.toStdString() << "\t" << e.baud << "\t" << e.terminal << "\t" << e.operation.toStdString()
                   << (e.element.isEmpty() ? "" : " " + e.element.toStdString()) << "\t" << dash(e.file) << "\t"
                   << dash(e.fingerprint) << "\t" << dash(e.before) << "\t" << dash(e.after) << "\t"
                   << e.result.toStdString() << "\n";
    }
    io.out.flush();
    return exitOk;
}
