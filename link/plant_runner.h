// Runs a plant: the terminals of each line one after another on the line's own
// engine (which owns its port), the lines at once. A terminal is checked (read
// and compared with its file), backed up (read and kept as a file of a run's
// folder) or written (Write all with the backup and the read-back). This is the
// one place where the plant drives the exchange engine: each terminal's check
// starts on a job and ends with one outcome.
//
// What the plant knows of each terminal between runs (state, fingerprints, when
// last checked and backed up) is kept in a state file beside the plant file, so
// that the user's plant file is never rewritten behind their back.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "link/plant_file.h"
#include "link/terminal_check.h"

enum class PlantState { unchecked, matches, differs, silent };

// "не проверен", "совпадает", "отличается: N элементов", "нет ответа".
QString plantStateText(PlantState state, int differences = 0);
// "unchecked", "matches", "differs", "silent": the state in JSON and the state file.
QString plantStateName(PlantState state);

// What the plant knows of one terminal.
struct PlantTerminalState {
    PlantState state = PlantState::unchecked;
    QString terminalFingerprint;  // when it was last read
    QStringList differing;        // the elements that differ, when it differs
    QString error;                // why it did not answer, or its file could not be read
    QDateTime checked;            // UTC; invalid: never
    QDateTime backedUp;
    QString backupFile;

    bool operator==(const PlantTerminalState&) const = default;
};
// Plant::terminalKey -> state.
using PlantStates = QMap<QString, PlantTerminalState>;

// The state file of a plant: "Цех 2.vkplant" -> "Цех 2.state.json".
QString plantStatePath(const QString& plantPath);
// A missing or unreadable state file reads as no states (every terminal unchecked).
PlantStates readPlantStates(const QString& path);
bool writePlantStates(const QString& path, const PlantStates& states, QString& error);

enum class PlantTask { check, backup, write };

// One terminal's run.
struct PlantOutcome {
    int terminal = -1;  // index into the plant's terminals
    PlantTask task = PlantTask::check;
    ComportSettings settings;  // the line's, with the terminal's number: what the run used
    QString fileError;  // the terminal's file could not be read: nothing was sent (check, write)
    CheckResult check;  // the compare, or the checked write
    QString backupFile;   // backup: the file kept
    QString backupError;  // backup: it could not be kept
    QDateTime when;       // UTC, when it ended

    bool stopped() const { return check.failedRun.failure == ExchangeFailure::stopped; }
    // The terminal answered its reads.
    bool answered() const { return fileError.isEmpty() && check.failedRun.success() && !stopped(); }
};

// The outcome as the terminal's state; a stopped run leaves it as it was.
void applyOutcome(PlantTerminalState& state, const PlantOutcome& outcome);

// "Линия 1-3-1A2B3C4D.vkf": a terminal's backup in a run's folder (the line's
// name with the characters file names do not take replaced by "_").
QString plantBackupName(const QString& line, int number, const ConfigImage& image);
// "Линия 1-3.vkf": the file of a terminal found on a line, named the same way.
QString plantTerminalFileName(const QString& line, int number);

class PlantRunner : public QObject {
    Q_OBJECT
public:
    explicit PlantRunner(QObject* parent = nullptr);
    ~PlantRunner() override;

    // What every line's settings start from (the settings file's), before the line's own.
    void setBaseSettings(const ComportSettings& settings) { base_ = settings; }
    // backup: the folder of the runs' folders (empty: defaultBackupFolder());
    // write: the folder of the backups before writing (empty: defaultBackupFolder()).
    void setBackupFolder(const QString& folder) { backupFolder_ = folder; }
    // What makes each line's transport (empty: the system's).
    void setTransportFactory(TransportFactory factory) { transports_ = std::move(factory); }
    // The time of a backup run's folder and of the backups before writing (tests fix it).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    // Starts task on the given terminals of plant (all when empty). Refused while
    // a run goes on, and for a backup whose run folder cannot be made (error).
    bool start(const Plant& plant, PlantTask task, const std::vector<int>& terminals, QString* error = nullptr);
    // Ends the run: no further terminal starts, the runs under way stop between
    // two transactions (a checked write's chain goes on to its end).
    void stop();
    bool isRunning() const { return running_; }
    // The folder of the last backup run, DATE-TIME under the backup folder.
    QString runFolder() const { return runFolder_; }
    const Plant& plant() const { return plant_; }

signals:
    void terminalStarted(int terminal);
    void terminalFinished(const PlantOutcome& outcome);
    // done of total terminals of the line at index line.
    void lineProgress(int line, int done, int total);
    void logLine(int line, const QString& text, LogColour colour);
    void finished();

private:
    struct LineRun;
    void next(LineRun& line);
    void checkFinished(LineRun& line, const CheckResult& result);
    void endTerminal(LineRun& line, PlantOutcome outcome);
    void lineEnded();

    ComportSettings base_;
    QString backupFolder_;
    TransportFactory transports_;
    std::function<QDateTime()> clock_;
    Plant plant_;
    PlantTask task_ = PlantTask::check;
    QString runFolder_;
    std::vector<std::unique_ptr<LineRun>> lines_;
    std::vector<std::unique_ptr<LineRun>> retired_;  // the last run's
    bool running_ = false;
    bool stopping_ = false;
};
