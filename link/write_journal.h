// The journal of writes: one JSON line per write to a terminal (who, when, with
// which program version, on which port, what was written and what the terminal
// held before and after), appended and synced, never rewritten. One journal in
// the per-user data folder, and one beside a plant file while a plant is open.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "link/exchange_report.h"
#include "link/settings_file.h"

class ConfigImage;
struct CheckResult;
struct ExchangeResult;

struct JournalEntry {
    QDateTime time;      // UTC
    QString user;
    QString host;
    QString version;     // the program's
    QString port;        // as the user names it: COM3, /dev/ttyUSB0, tcp://...
    int baud = 0;
    int terminal = 0;
    QString operation;   // write-all, write-selected, restore, start, stop, reset
    QString element;     // write-selected, start, stop: "timer 2"; else empty
    QString file;        // what was written, when a file
    QString fingerprint; // of what was written (write all, restore)
    QString before;      // the terminal's fingerprint before, when it was read
    QString after;       // the terminal's fingerprint after, when it was read back
    QString result;      // "ok", "already held", "failed: ...", "stopped", "verification failed: ..."

    bool operator==(const JournalEntry&) const = default;
};

// A fresh entry: the time now, the system's user and host, the program's version.
JournalEntry journalEntry();
// The entry's port and speed from the settings a run used.
void setJournalPort(JournalEntry& entry, const ComportSettings& settings);
// The operation of a plain run ("write-all" ...); empty for a run that writes nothing.
QString journalOperation(ExchangeMode mode);
// A plain run's entry: its operation, element and result; a write's file and the fingerprint of
// the program it wrote.
JournalEntry journalEntryOf(const ExchangeResult& run, const ComportSettings& settings, const QString& file,
                            const ConfigImage& written);
// A checked write's or restore's entry: file fingerprint, before, after, result.
JournalEntry journalEntryOf(const CheckResult& check, const ComportSettings& settings, const QString& file);

// The per-user journal: journal.jsonl in the data folder that holds the backups.
QString defaultJournalPath();
// The journal beside a plant file: "Цех 2.vkplant" -> "Цех 2.journal.jsonl".
QString plantJournalPath(const QString& plantPath);

// The entry as a JSON object: its keys, an empty text as null.
QJsonObject journalObject(const JournalEntry& entry);
// The entry as one line of JSON (without its line end), and back.
QByteArray journalLine(const JournalEntry& entry);
bool parseJournalLine(const QByteArray& line, JournalEntry& entry);

// Why the journal at path cannot take a line now (its folder cannot be made, the
// file cannot be opened for appending, the disk is full); empty when it can.
QString journalProblem(const QString& path);
// The first problem of any of paths, "PATH: reason"; empty when none.
QString journalProblems(const QStringList& paths);
// Appends the entry to each journal: one write of a whole line, then synced to
// the disk. A journal whose last line was torn (a killed process) gets a line end
// first. False with error ("PATH: reason") when one of them could not be written.
bool appendJournal(const QStringList& paths, const JournalEntry& entry, QString& error);

struct JournalFilter {
    int terminal = 0;  // 0: every terminal
    QDateTime since;   // invalid: from the first line
};
struct JournalRead {
    std::vector<JournalEntry> entries;  // in the journal's order, the filter's only
    QStringList warnings;               // lines that are not entries, with their numbers
    QString error;                      // the journal could not be read (a missing one is empty)
};
// Reads the journal at path. A torn last line (the process was killed while
// writing) is skipped without a warning; another line that is no entry is
// skipped with one.
JournalRead readJournal(const QString& path, const JournalFilter& filter = {});
// "2027-01-02", "2027-01-02T10:00" or "2027-01-02T10:00:00Z" (local time
// without a zone); invalid when it is none of them.
QDateTime parseJournalDate(const QString& text);
