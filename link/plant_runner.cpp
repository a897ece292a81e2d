/*
 * Runs one task (compare, write or back up) over chosen terminals of a plant, and keeps what was
 * learned of each in a state file. Each line has its own engine, check and queue, so lines proceed
 * side by side while the terminals of one line go one after another. For a terminal, next() loads
 * its file and starts the check, checkFinished() takes the result, and endTerminal() reports it
 * and calls next() again. When no line has work left, lineEnded() closes the run. Applying an
 * outcome to a stored state is a separate step, which the runner does not do itself.
 */
#include "link/plant_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "files/config_file.h"
#include "files/file_save.h"
#include "link/file_path.h"

namespace {

// Runs of one second get "-2", "-3" ...
constexpr int maxCopies = 100;

// Indexed by the value of PlantState, so the order must match the enumeration. The words are also
// stored in the state file: changing one makes states saved under the old word unrecognised.
const char* const stateNames[] = {"unchecked", "matches", "differs", "silent"};

QString timeText(const QDateTime& time)
{
    // Times are stored in UTC, to the second. An invalid time becomes an empty text, which
    // timeOf() turns back into an invalid time.
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

QDateTime timeOf(const QJsonValue& value)
{
    return value.isString() ? QDateTime::fromString(value.toString(), Qt::ISODate).toUTC() : QDateTime();
}

}  // namespace

QString plantStateText(PlantState state, int differences)
{
    switch (state) {
    case PlantState::matches:
        return QStringLiteral("совпадает");
    case PlantState::differs:
        return QStringLiteral("отличается: %1 элементов").arg(differences);
    case PlantState::silent:
        return QStringLiteral("нет ответа");
    case PlantState::unchecked:
        break;
    }
    return QStringLiteral("не проверен");
}

QString plantStateName(PlantState state)
{
    return QString::fromLatin1(stateNames[static_cast<int>(state)]);
}

QString plantStatePath(const QString& plantPath)
{
    const QFileInfo plant(plantPath);
    // Only the last suffix is dropped: "shop.north.vkplant" gets "shop.north.state.json" in the
    // same folder.
    return plant.dir().filePath(plant.completeBaseName() + QStringLiteral(".state.json"));
}

PlantStates readPlantStates(const QString& path)
{
    PlantStates states;
    std::string bytes;
    // A file that cannot be read or parsed gives no states instead of an error, so a plant that
    // was never checked needs no special case.
    if (readFileContents(filePathOf(path), bytes, 16 * 1024 * 1024).error)
        return states;
    const QJsonObject top = QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object();
    const QJsonObject terminals = top.value(QStringLiteral("terminals")).toObject();
    for (auto it = terminals.begin(); it != terminals.end(); ++it) {
        const QJsonObject object = it.value().toObject();
        PlantTerminalState state;
        const QString name = object.value(QStringLiteral("state")).toString();
        // An unknown word matches nothing and leaves the state at its default.
        for (std::size_t k = 0; k < std::size(stateNames); ++k)
            if (name == QLatin1String(stateNames[k]))
                state.state = static_cast<PlantState>(k);
        state.terminalFingerprint = object.value(QStringLiteral("terminalFingerprint")).toString();
        for (const QJsonValue& element : object.value(QStringLiteral("differing")).toArray())
            state.differing << element.toString();
        state.error = object.value(QStringLiteral("error")).toString();
        state.checked = timeOf(object.value(QStringLiteral("checked")));
        state.backedUp = timeOf(object.value(QStringLiteral("backedUp")));
        state.backupFile = object.value(QStringLiteral("backupFile")).toString();
        states.insert(it.key(), state);
    }
    return states;
}

bool writePlantStates(const QString& path, const PlantStates& states, QString& error)
{
    QJsonObject terminals;
    for (auto it = states.begin(); it != states.end(); ++it) {
        const PlantTerminalState& state = it.value();
        terminals.insert(it.key(), QJsonObject{
                                       {QStringLiteral("state"), plantStateName(state.state)},
                                       {QStringLiteral("terminalFingerprint"), state.terminalFingerprint},
                                       {QStringLiteral("differing"), QJsonArray::fromStringList(state.differing)},
                                       {QStringLiteral("error"), state.error},
                                       {QStringLiteral("checked"), timeText(state.checked)},
                                       {QStringLiteral("backedUp"), timeText(state.backedUp)},
                                       {QStringLiteral("backupFile"), state.backupFile},
                                   });
    }
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("terminals"), terminals}}).toJson();
    const SaveResult saved = saveFileContents(filePathOf(path), std::string_view(text.constData(), text.size()));
    if (!saved)
        error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + QString::fromLocal8Bit(saved.error.message());
    return saved;
}

void applyOutcome(PlantTerminalState& state, const PlantOutcome& outcome)
{
    // A stopped task leaves the stored state exactly as it was.
    if (outcome.stopped())
        return;
    // Without its file, a compare or write never reached the terminal, so only the error changes
    // and the last known state stays. A backup does not need the file and goes on below.
    if (!outcome.fileError.isEmpty() && outcome.task != PlantTask::backup) {
        state.error = outcome.fileError;
        return;
    }
    const CheckResult& check = outcome.check;
    // The terminal's program was read (a failed write leaves it unknown).
    const bool read = check.outcome != CheckOutcome::readFailed && check.outcome != CheckOutcome::verifyFailed &&
                      !check.writeBroke();
    // The fingerprint, differing elements and backup details of the last successful read are kept
    // while the terminal is silent.
    if (!read) {
        state.state = PlantState::silent;
        state.error = check.failureText();
        state.checked = outcome.when;
        return;
    }
    // This also clears the error of an earlier attempt when the backup had none.
    state.error = outcome.backupError;
    state.terminalFingerprint = fingerprintOf(check.terminal);
    if (outcome.task == PlantTask::backup && !outcome.backupFile.isEmpty()) {
        state.backedUp = outcome.when;
        state.backupFile = outcome.backupFile;
    }
    if (outcome.task == PlantTask::write && !check.backupFile.isEmpty()) {
        state.backedUp = outcome.when;
        state.backupFile = check.backupFile;
    }
    if (!outcome.fileError.isEmpty())
        return;  // a backup without the file: nothing to compare with
    state.checked = outcome.when;
    // Reached only with a file to compare with. Two differences give "differs" and two names in
    // the list; none gives "matches" and an empty list, as the old names were cleared.
    state.state = check.differences.empty() ? PlantState::matches : PlantState::differs;
    state.differing.clear();
    for (const ElementDifference& difference : check.differences)
        state.differing << elementName(difference);
}

namespace {

// "Линия 1-3": the line's name with what file names do not take replaced by "_", and the number.
QString terminalFileStem(const QString& line, int number)
{
    // Control characters are replaced as well as the listed ones: line "A/B" with number 3 gives
    // "A_B-3".
    QString name = line;
    for (QChar& c : name)
        if (c < QLatin1Char(' ') || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return name + QStringLiteral("-%1").arg(number);
}

}  // namespace

QString plantBackupName(const QString& line, int number, const ConfigImage& image)
{
    // The fingerprint in the name ties the backup to its content, so different fingerprints from
    // one terminal give different names.
    return terminalFileStem(line, number) + QLatin1Char('-') + fingerprintOf(image) + QStringLiteral(".vkf");
}

QString plantTerminalFileName(const QString& line, int number)
{
    return terminalFileStem(line, number) + QStringLiteral(".vkf");
}

// ---- the runner ----

struct PlantRunner::LineRun {
    // Handlers and timers hold a pointer to this object, so it lives behind a unique_ptr and does
    // not move when the list grows. The check is declared after the engine it points to and is
    // therefore destroyed before it.
    int index = 0;
    ExchangeEngine engine;
    TerminalCheck check;
    ComportSettings settings;
    std::deque<int> queue;
    // -1 means that no terminal is under way; otherwise an index into the plant's terminals.
    // lineEnded() relies on it to tell a busy line from an idle one.
    int current = -1;
    int done = 0;
    int total = 0;
    ConfigImage document;  // the current terminal's file
    PlantOutcome outcome;
};

PlantRunner::PlantRunner(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentDateTime(); })
{
}

PlantRunner::~PlantRunner()
{
    // Members are destroyed only after this body, so the engines are abandoned while the lines
    // still exist. The lines kept from the run before are included.
    for (auto* lines : {&lines_, &retired_})
        for (auto& line : *lines)
            line->engine.abandon();
}

bool PlantRunner::start(const Plant& plant, PlantTask task, const std::vector<int>& terminals, QString* error)
{
    // A refusal because a run is under way leaves the error text unset, unlike a failure to create
    // the folder.
    if (running_)
        return false;
    plant_ = plant;
    task_ = task;
    stopping_ = false;
    runFolder_.clear();
    if (task == PlantTask::backup) {
        const QString root = backupFolder_.isEmpty() ? defaultBackupFolder() : backupFolder_;
        const QString stamp = clock_().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QDir().mkpath(root);
        for (int copy = 1; copy <= maxCopies && runFolder_.isEmpty(); ++copy) {
            const QString name = copy == 1 ? stamp : stamp + QStringLiteral("-%1").arg(copy);
            // mkdir() also fails when the folder exists, so an existing name leads to the next
            // copy: the stamp, then "-2", and so on. If it failed and no such folder exists,
            // another suffix would not help and the loop ends.
            if (QDir(root).mkdir(name))  // a new folder: never one of an earlier run
                runFolder_ = QDir(root).filePath(name);
            else if (!QDir(root).exists(name))
                break;
        }
        if (runFolder_.isEmpty()) {
            if (error)
                *error = QStringLiteral("cannot create a folder for the backups in %1").arg(QDir::toNativeSeparators(root));
            return false;
        }
    }
    // An empty list means the whole plant. Otherwise the given order is kept within each line, and
    // an index outside the plant is skipped when the queues are filled.
    std::vector<int> chosen = terminals;
    if (chosen.empty())
        for (std::size_t k = 0; k < plant.terminals.size(); ++k)
            chosen.push_back(static_cast<int>(k));

    // The last run's lines stay until the next run: a receiver of finished() may start
    // this run from inside the last line's handler.
    retired_ = std::move(lines_);
    lines_.clear();
    for (std::size_t k = 0; k < plant.lines.size(); ++k) {
        auto line = std::make_unique<LineRun>();
        line->index = static_cast<int>(k);
        line->settings = lineSettings(base_, plant.lines[k]);
        line->engine.setTransportFactory(transports_);
        line->check.setEngine(&line->engine);
        line->check.setClock(clock_);  // the backups before writing
        for (int terminal : chosen)
            if (terminal >= 0 && terminal < static_cast<int>(plant.terminals.size()) &&
                plant.lineIndex(plant.terminals[terminal].line) == static_cast<int>(k))
                line->queue.push_back(terminal);
        line->total = static_cast<int>(line->queue.size());
        LineRun* run = line.get();
        connect(&run->check, &TerminalCheck::finished, this,
                [this, run](const CheckResult& result) { checkFinished(*run, result); });
        connect(&run->engine, &ExchangeEngine::logLine, this,
                [this, run](const QString& text, LogColour colour) { emit logLine(run->index, text, colour); });
        connect(&run->check, &TerminalCheck::logLine, this,
                [this, run](const QString& text, LogColour colour) { emit logLine(run->index, text, colour); });
        lines_.push_back(std::move(line));
    }
    // Set before the timers start, since lineEnded() ignores calls while it is false. The zero
    // timers put the first terminal off until the event loop runs, after start() has returned.
    running_ = true;
    for (auto& line : lines_) {
        emit lineProgress(line->index, 0, line->total);
        LineRun* run = line.get();
        QTimer::singleShot(0, this, [this, run] { next(*run); });
    }
    // With no lines there is no next() to end the run, so the end is scheduled here and finished()
    // still comes.
    if (lines_.empty())
        QTimer::singleShot(0, this, &PlantRunner::lineEnded);
    return true;
}

void PlantRunner::stop()
{
    if (!running_)
        return;
    // Set before the engines are stopped, so a handler called from within stop() already sees it
    // and takes no further terminal. The run is not ended here: that is left to next() and
    // lineEnded().
    stopping_ = true;
    for (auto& line : lines_) {
        line->queue.clear();
        line->engine.stop();
    }
}

void PlantRunner::next(LineRun& line)
{
    // The line must count as idle before lineEnded() looks at it, or the run would never end.
    line.current = -1;
    if (line.queue.empty() || stopping_) {
        line.queue.clear();
        lineEnded();
        return;
    }
    const int terminal = line.queue.front();
    line.queue.pop_front();
    line.current = terminal;
    const PlantTerminal& t = plant_.terminals[terminal];
    line.outcome = PlantOutcome();
    line.outcome.terminal = terminal;
    line.outcome.task = task_;
    line.outcome.settings = line.settings;
    // The settings are shared by the line; only the terminal number differs, so it goes into this
    // terminal's copy.
    line.outcome.settings.deviceAddress = t.number;
    emit terminalStarted(terminal);

    line.document = ConfigImage();
    const QString file = plant_.filePath(t);
    const LoadResult loaded = loadConfigFile(filePathOf(file), line.document);
    if (loaded != LoadResult::read) {
        line.outcome.fileError = QStringLiteral("%1: %2").arg(
            QDir::toNativeSeparators(file),
            loaded == LoadResult::missing           ? QStringLiteral("no such file")
            : loaded == LoadResult::notConfiguration ? QStringLiteral("not a configuration")
                                                     : QStringLiteral("cannot be read"));
        // Compare and write end here without any exchange. endTerminal() calls next(), so several
        // terminals in a row without a usable file are finished one inside another until one can
        // be checked or the queue is empty.
        if (task_ != PlantTask::backup) {
            endTerminal(line, line.outcome);
            return;
        }
        // A backup is compared with an empty image, not with whatever a failed load left;
        // applyOutcome() ignores that comparison because fileError is set.
        line.document = ConfigImage();
    }
    const ExchangeJob job{line.outcome.settings, 0, 0};
    if (task_ == PlantTask::write) {
        WriteChecks checks;
        checks.backup = true;
        checks.verify = true;
        checks.backupFolder = backupFolder_;
        line.check.writeAll(job, line.document, checks);
    } else {
        // A backup runs as a compare too: the comparison reads the terminal, and checkFinished()
        // saves the image it brings back.
        line.check.compare(job, line.document);
    }
}

void PlantRunner::checkFinished(LineRun& line, const CheckResult& result)
{
    // A result that comes when no terminal is under way belongs to nothing and is dropped.
    if (line.current < 0)
        return;
    PlantOutcome outcome = line.outcome;
    outcome.check = result;
    if (task_ == PlantTask::backup && result.outcome != CheckOutcome::readFailed) {
        const PlantTerminal& t = plant_.terminals[line.current];
        outcome.backupFile = saveBackupAs(runFolder_, plantBackupName(t.line, t.number, result.terminal),
                                          result.terminal, outcome.backupError);
    }
    endTerminal(line, outcome);
}

// The outcome is taken by value, because next() resets the line's own copy. The line keeps its
// current terminal while the signals go out, so another line ending meanwhile cannot close the
// run.
void PlantRunner::endTerminal(LineRun& line, PlantOutcome outcome)
{
    outcome.when = QDateTime::currentDateTimeUtc();
    ++line.done;
    emit terminalFinished(outcome);
    emit lineProgress(line.index, line.done, line.total);
    // From inside the check's handler too: the engine starts the next run when that handler returns.
    next(line);
}

void PlantRunner::lineEnded()
{
    // Lines with nothing queued also get here through their timers, perhaps after the run has
    // ended; this keeps finished() to one per run.
    if (!running_)
        return;
    // A line with no terminal under way and none queued has done all it was given, or was stopped.
    for (auto& line : lines_)
        if (line->current >= 0 || !line->queue.empty())
            return;
    // Cleared before the signal, so that a receiver can call start() from its handler.
    running_ = false;
    emit finished();
}
