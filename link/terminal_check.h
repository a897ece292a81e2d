// What the terminal holds: compare it with the document, keep a backup of its
// program before a Write all, read the program back after it, write a backup
// back. Each is a chain of ordinary runs of the one exchange engine; the reads
// go into an image of their own, so the document is never touched by them.
// The engine's log lines and progress reach its follower directly; the chain
// ends with its own result, which carries what its runs must tell the user.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "link/exchange_engine.h"
#include "model/config_image.h"
#include "model/image_compare.h"

// The checks around a Write all.
struct WriteChecks {
    bool verify = false;   // read the program back and compare
    bool backup = false;   // read the old program first and keep it as a file
    QString backupFolder;  // empty: defaultBackupFolder()
};

// The image's fingerprint as the user sees it: "1A2B3C4D".
QString fingerprintOf(const ConfigImage& image);

// The per-user folder for backups: the freedesktop data folder on Linux
// ($XDG_DATA_HOME, ~/.local/share), the roaming application data on Windows.
QString defaultBackupFolder();
// "20261216-021500-terminal7-1A2B3C4D.vkf".
QString backupFileName(const QDateTime& when, int address, const ConfigImage& image);
// Keeps image as a configuration file in folder (created when missing), written
// and synced, never over an existing file (a taken name gets "-2", "-3" ...);
// the file's path, or empty with error set.
QString saveBackup(const QString& folder, const QDateTime& when, int address, const ConfigImage& image,
                   QString& error);
// Keeps image as name ("*.vkf") in folder (which is there), never over an existing
// file: a taken name gets "-2", "-3" ...; the file's path, or empty with error set.
QString saveBackupAs(const QString& folder, const QString& name, const ConfigImage& image, QString& error);

// Appended to a failure of the read before a Write all: the backup was not read,
// so nothing was written.
QString backupNotReadText();

// "Выход 3" for an element, "Маски (биты 16-31)" for the masks' spare bits.
QString elementName(const ElementDifference& difference);
// Names of the differing elements, comma-separated, at most `limit` of them and "…".
QString differenceNames(const std::vector<ElementDifference>& differences, int limit = 8);

// How a chain ended, the one value the window and ramvel_cli switch on.
enum class CheckOutcome {
    same,           // compare: the terminal holds the document
    differs,        // compare: it holds another program (the differences)
    readFailed,     // the compare's or the backup's read failed: nothing written
    alreadyHeld,    // the terminal held the document already: nothing written
    backupFailed,   // the backup could not be kept: nothing written
    written,        // Write all done, not read back
    verified,       // written and read back equal
    verifyDiffers,  // written, and read back with the differences
    verifyFailed,   // written whole, but reading it back failed
    writeFailed,    // the write (or restore) failed: the terminal holds part of it
    lineLost,       // the line broke during the write (or restore)
    restored,       // a backup written back (and read back equal when verified)
};

struct CheckResult {
    enum Run { compare, write, restore };
    Run run = compare;
    CheckOutcome outcome = CheckOutcome::readFailed;
    bool verify = false;         // the chain was to read the program back after writing
    ExchangeResult failedRun;    // the run that ended the chain without success (failure none: none did)
    QString backupError;         // backupFailed: why the backup could not be kept
    int blocksWritten = 0;       // of the Write all (or the restore)
    bool blockInFlight = false;  // one block more may have been written (its reply was lost)
    int blocksTotal = exchangeBlockCount;  // blocks of the Write all (or restore)
    int address = 0;
    ConfigImage document;       // what was compared or written
    ConfigImage terminal;       // what the last read found on the terminal
    ConfigImage backup;         // the program read before writing
    std::vector<ElementDifference> differences;  // document vs terminal, after the last read
    QString backupFile;         // the kept backup, empty when none
    std::vector<ExchangeNotice> notices;  // what the chain's runs must tell beside its failure, in order

    // The whole chain ran: a compare (which may find differences), nothing to
    // write, written (and read back equal), restored.
    bool succeeded() const;
    // The Write all (or restore) itself went through, whatever its read-back found.
    bool wrote() const;
    // The Write all (or restore) started and failed: the terminal may hold part of it.
    bool writeBroke() const;
    // The program was read back after writing.
    bool readBack() const;
    // Why the chain failed: why the backup was not kept, else the failed run's text.
    QString failureText() const;
};

// What the user is told of the run that ended the chain (failureMessage()), with
// backupNotReadText() after a failed read for the backup; empty when no run failed.
QString failureMessage(const CheckResult& result);

// A Write all (or restore) that was whole while reading it back failed: "Запись
// завершена: записано блоков 41 из 41. Проверка не выполнена: …".
QString writtenUnverifiedText(const CheckResult& result);

// After a restore: "Терминал 7 теперь хранит резервную копию FILE (FINGERPRINT),
// а не документ." and whether it was read back.
QString restoredText(const CheckResult& result);

class TerminalCheck : public QObject {
    Q_OBJECT
public:
    explicit TerminalCheck(QObject* parent = nullptr);

    // The engine that runs the chains' operations.
    void setEngine(ExchangeEngine* engine);
    ExchangeEngine* engine() const { return engine_; }

    // No chain of its own runs (the engine may run a plain operation).
    bool isIdle() const { return phase_ == Phase::none; }
    // The engine's mode, or the mode of the next run of a chain between two runs.
    ExchangeMode exchangeMode() const;

    // Reads the terminal of `job` and compares it with `document`. Ignored while
    // the engine or a chain runs; finished() tells the result. The chain follows its
    // own runs through their completions; asked from inside the engine's handler,
    // its first run starts when that handler returns.
    void compare(const ExchangeJob& job, const ConfigImage& document);
    // Write all of `document` (which outlives the chain) with checks: the backup,
    // the write and the read-back. Whoever calls asks Write all's question first.
    void writeAll(const ExchangeJob& job, ConfigImage& document, const WriteChecks& checks);
    // Writes a backup kept before (image) back to the terminal, and with verify
    // reads it back as a checked Write all does.
    void restore(const ExchangeJob& job, const ConfigImage& image, const QString& backupFile, bool verify = false);

    const CheckResult& lastResult() const { return result_; }
    // Set when a backup is saved: its time (tests fix it).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

signals:
    // A line of the chain's own in the exchange log.
    void logLine(const QString& line, LogColour colour);
    // One of the chain's runs ended (before the chain goes on or ends).
    void runFinished(const ExchangeResult& result);
    // A chain ended; lastResult() holds the same.
    void finished(const CheckResult& result);

private:
    enum class Phase { none, compareRead, backupRead, write, verifyRead, restoreWrite };
    bool reading() const;
    bool begin(CheckResult::Run run, const ExchangeJob& job, const ConfigImage& document);
    void startPhase(Phase phase);
    void runPhase();
    void engineFinished(const ExchangeResult& result);
    // Keeps what a run must tell the user, as this chain tells it.
    void keepNotices(const ExchangeResult& result);
    void afterRead();
    void afterBackupRead();
    void afterVerifyRead();
    void end(CheckOutcome outcome);
    void log(const QString& line) { emit logLine(line, LogColour::none); }

    QPointer<ExchangeEngine> engine_;
    Phase phase_ = Phase::none;
    ExchangeJob job_;
    WriteChecks checks_;
    ConfigImage* document_ = nullptr;  // what a checked Write all writes
    ConfigImage readImage_;      // what a read brings from the terminal
    ConfigImage restoreImage_;   // what a restore writes
    CheckResult result_;
    std::function<QDateTime()> clock_;
};
