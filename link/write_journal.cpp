/*
 * Builds journal entries, appends them as JSON lines and reads them back. An entry starts from the
 * time, user, host and version, takes its port and result from a plain run or a checked one, and
 * becomes a single compact line that goes to each path given. journalProblem can probe a path
 * before a run, while appendJournal makes the folder again itself and does not rely on that probe.
 * Reading goes the other way: the file is split at line ends, each piece is parsed, and the filter
 * decides what is kept. No state is held between calls; the files are the only thing shared.
 */
#include "link/write_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <QSysInfo>

#include "files/file_save.h"
#include "link/comport.h"
#include "link/exchange_engine.h"
#include "link/file_path.h"
#include "link/port_list.h"
#include "link/terminal_check.h"
#include "model/element_names.h"
#include "vintaro_version.h"

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// Less room than this on the journal's disk counts as full: a line must fit whole.
constexpr qint64 minJournalRoom = 4096;

// The account of the effective user id comes first, because environment variables can be changed
// by whoever starts the program. They serve on Windows, or when the account has no entry, in the
// order listed; the result is empty when none is set.
QString systemUser()
{
#ifndef Q_OS_WIN
    // getpwuid returns memory that a later call may overwrite, so the name is copied into a
    // QString at once and the pointer is not kept.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    for (const char* name : {"USERNAME", "USER", "LOGNAME"})
        if (const QString user = qEnvironmentVariable(name); !user.isEmpty())
            return user;
    return QString();
}

// A default QJsonValue is null. parseJournalLine turns null back into an empty text, so an entry
// survives the trip both ways.
QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// The run's failure as the journal's result.
QString failedText(ExchangeFailure failure, const QString& text)
{
    // A stop drops the text: the journal then holds just this word, without the "failed: " prefix.
    if (failure == ExchangeFailure::stopped)
        return QStringLiteral("stopped");
    return QStringLiteral("failed: ") + text;
}

}  // namespace

JournalEntry journalEntry()
{
    JournalEntry entry;
    entry.time = QDateTime::currentDateTimeUtc();
    entry.user = systemUser();
    entry.host = QSysInfo::machineHostName();
    entry.version = QStringLiteral(VINTARO_VERSION_FILE_VERSION);
    return entry;
}

// The settings hold an index into the baud rates, not the speed itself, so it is translated here.
// The address becomes the entry's terminal, which must be 1 or more for parseJournalLine to accept
// the line later.
void setJournalPort(JournalEntry& entry, const ComportSettings& settings)
{
    entry.port = portArgumentOf(settings);
    entry.baud = baudRateOf(settings.baudIndex);
    entry.terminal = settings.deviceAddress;
}

// An empty result marks a mode with no place in the journal: a line written with it would be
// refused by parseJournalLine, which demands an operation.
QString journalOperation(ExchangeMode mode)
{
    switch (mode) {
    case emWriteAll:
        return QStringLiteral("write-all");
    case emWriteSelected:
        return QStringLiteral("write-selected");
    case emStart:
        return QStringLiteral("start");
    case emStop:
        return QStringLiteral("stop");
    case emResetAll:
        return QStringLiteral("reset");
    default:
        return QString();
    }
}

JournalEntry journalEntryOf(const ExchangeResult& run, const ComportSettings& settings, const QString& file,
                            const ConfigImage& written)
{
    JournalEntry entry = journalEntry();
    setJournalPort(entry, settings);
    entry.operation = journalOperation(run.mode);
    // Start, stop and reset leave the file and fingerprint empty, so their lines show null there
    // even if the caller passed a file.
    if (run.mode == emWriteAll || run.mode == emWriteSelected) {
        entry.file = file;
        entry.fingerprint = fingerprintOf(written);
    }
    // Rows count from 0 but the journal counts from 1, so row 1 of the timers is written as number
    // 2.
    if (run.mode == emWriteSelected || run.mode == emStart || run.mode == emStop)
        entry.element = QStringLiteral("%1 %2").arg(QString::fromUtf8(elementKindName(run.tab))).arg(run.row + 1);
    entry.result = run.success() ? QStringLiteral("ok") : failedText(run.failure, run.failureText);
    // The block counts follow either text of failedText, so a stopped write-all also tells how far
    // it came.
    if (!run.success() && run.mode == emWriteAll)
        entry.result += QLatin1Char(' ') + writtenBlocksText(run.blocksTransferred, run.blocksInTransfer, run.blockInFlight);
    return entry;
}

// The source of a restore is its backup file, so the file argument is ignored then. Both kinds
// fingerprint check.document as what was to be written.
JournalEntry journalEntryOf(const CheckResult& check, const ComportSettings& settings, const QString& file)
{
    JournalEntry entry = journalEntry();
    setJournalPort(entry, settings);
    const bool restore = check.run == CheckResult::restore;
    entry.operation = restore ? QStringLiteral("restore") : QStringLiteral("write-all");
    entry.file = restore ? check.backupFile : file;
    entry.fingerprint = fingerprintOf(check.document);
    // The program before: read for the backup (also when it could not be kept).
    const CheckOutcome outcome = check.outcome;
    // A backup file's name shows that the terminal was read first, but only for a write. In a
    // restore the same field names the source, so without the !restore test the entry would claim
    // a state before that this name does not prove.
    if (!restore && (outcome == CheckOutcome::alreadyHeld || outcome == CheckOutcome::backupFailed ||
                     !check.backupFile.isEmpty()))
        entry.before = fingerprintOf(check.backup);
    if (check.readBack())
        entry.after = fingerprintOf(check.terminal);
    // Prepared once for the outcomes that come from a failed run. A stop during the first read
    // thus gives "not written: stopped", while backupFailed uses the bare text and gets no
    // "failed: " in the middle.
    const QString failed = failedText(check.failedRun.failure, check.failureText());
    switch (outcome) {
    case CheckOutcome::alreadyHeld:
        entry.result = QStringLiteral("already held: nothing written");
        break;
    case CheckOutcome::backupFailed:
        entry.result = QStringLiteral("not written: ") + check.failureText();
        break;
    case CheckOutcome::verifyDiffers:
        entry.result = QStringLiteral("verification failed: %1 elements differ").arg(check.differences.size());
        break;
    case CheckOutcome::readFailed:
        entry.result = QStringLiteral("not written: ") + failed;
        break;
    case CheckOutcome::verifyFailed:
        entry.result = failed;
        break;
    case CheckOutcome::writeFailed:
    case CheckOutcome::lineLost:
        entry.result = failed + QLatin1Char(' ') +
                       writtenBlocksText(check.blocksWritten, check.blocksTotal, check.blockInFlight);
        break;
    // The good outcomes are listed rather than left to a default, so a compiler that checks enum
    // switches can point out a new one. Without a case its result would stay empty.
    case CheckOutcome::same:
    case CheckOutcome::differs:
    case CheckOutcome::written:
    case CheckOutcome::verified:
    case CheckOutcome::restored:
        entry.result = QStringLiteral("ok");
        break;
    }
    return entry;
}

// dir() gives the parent of the backup folder, so the journal lies beside that folder and not in
// it. This needs a path without a trailing slash. An empty path is passed on, and journalProblem
// and appendJournal both report it.
QString defaultJournalPath()
{
    const QString backups = defaultBackupFolder();
    return backups.isEmpty() ? QString() : QFileInfo(backups).dir().filePath(QStringLiteral("journal.jsonl"));
}

// completeBaseName cuts only the last suffix: "a.b.vkplant" gives "a.b.journal.jsonl". Plant files
// in one folder that differ only in that suffix share a journal.
QString plantJournalPath(const QString& plantPath)
{
    const QFileInfo plant(plantPath);
    return plant.dir().filePath(plant.completeBaseName() + QStringLiteral(".journal.jsonl"));
}

// The time is written in UTC with milliseconds, whatever zone the entry carries. QJsonObject sorts
// its keys, so the order here is not the order in the line.
QJsonObject journalObject(const JournalEntry& entry)
{
    return QJsonObject{
        {QStringLiteral("time"), entry.time.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("user"), entry.user},
        {QStringLiteral("host"), entry.host},
        {QStringLiteral("version"), entry.version},
        {QStringLiteral("port"), entry.port},
        {QStringLiteral("baud"), entry.baud},
        {QStringLiteral("terminal"), entry.terminal},
        {QStringLiteral("operation"), entry.operation},
        {QStringLiteral("element"), textOrNull(entry.element)},
        {QStringLiteral("file"), textOrNull(entry.file)},
        {QStringLiteral("fingerprint"), textOrNull(entry.fingerprint)},
        {QStringLiteral("before"), textOrNull(entry.before)},
        {QStringLiteral("after"), textOrNull(entry.after)},
        {QStringLiteral("result"), entry.result},
    };
}

// Compact form has no line breaks of its own, and a line break inside a text is escaped. One entry
// is therefore one line of the file, which readJournal depends on when it splits.
QByteArray journalLine(const JournalEntry& entry)
{
    return QJsonDocument(journalObject(entry)).toJson(QJsonDocument::Compact);
}

// Fills a local entry and copies it out at the end, so the caller's entry is untouched on false.
// Time, terminal and operation are required; any other key that is absent or of the wrong type
// reads as empty or 0, so lines with fewer keys still parse.
bool parseJournalLine(const QByteArray& line, JournalEntry& entry)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    JournalEntry read;
    read.time = QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    read.terminal = object.value(QStringLiteral("terminal")).toInt();
    read.operation = object.value(QStringLiteral("operation")).toString();
    if (!read.time.isValid() || read.terminal < 1 || read.operation.isEmpty())
        return false;
    read.time = read.time.toUTC();
    read.user = object.value(QStringLiteral("user")).toString();
    read.host = object.value(QStringLiteral("host")).toString();
    read.version = object.value(QStringLiteral("version")).toString();
    read.port = object.value(QStringLiteral("port")).toString();
    read.baud = object.value(QStringLiteral("baud")).toInt();
    read.element = object.value(QStringLiteral("element")).toString();
    read.file = object.value(QStringLiteral("file")).toString();
    read.fingerprint = object.value(QStringLiteral("fingerprint")).toString();
    read.before = object.value(QStringLiteral("before")).toString();
    read.after = object.value(QStringLiteral("after")).toString();
    read.result = object.value(QStringLiteral("result")).toString();
    entry = read;
    return true;
}

// The probe leaves traces: it creates the folder and, if there is none, an empty journal, which
// readJournal later reads as no entries.
QString journalProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("no folder for the journal");
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(info.absolutePath()));
    QFile file(path);
    // Append mode creates a missing file and keeps the content of an existing one, so this tests
    // the real right to write without changing a line.
    if (!file.open(QIODevice::Append))
        return file.errorString();
    file.close();
    const QStorageInfo storage(info.absolutePath());
    // Room that is unknown is negative or comes from an invalid storage, and does not count as
    // full. With 4095 bytes left the journal is refused, with 4096 it is accepted.
    if (storage.isValid() && storage.isReady() && storage.bytesAvailable() >= 0 &&
        storage.bytesAvailable() < minJournalRoom)
        return QString::fromLocal8Bit(std::make_error_code(std::errc::no_space_on_device).message());
    return QString();
}

// Stops at the first problem, so the paths after it are neither tested nor created.
QString journalProblems(const QStringList& paths)
{
    for (const QString& path : paths)
        if (const QString problem = journalProblem(path); !problem.isEmpty())
            return QDir::toNativeSeparators(path) + QStringLiteral(": ") + problem;
    return QString();
}

// A failing path does not end the loop: the others still get their line, and only the first
// problem is reported. False can therefore mean that some journals hold the entry, and calling
// again would write it there twice.
bool appendJournal(const QStringList& paths, const JournalEntry& entry, QString& error)
{
    error.clear();
    const QByteArray line = journalLine(entry) + '\n';
    for (const QString& path : paths) {
        QString problem;
        if (path.isEmpty())
            problem = QStringLiteral("no folder for the journal");
        else if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            problem = QStringLiteral("cannot create its folder");
        else if (const SaveResult saved = appendRecord(filePathOf(path), std::string_view(line.constData(), line.size()));
                 !saved)
            problem = QString::fromLocal8Bit(saved.error.message());
        if (!problem.isEmpty() && error.isEmpty())
            error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + problem;
    }
    return error.isEmpty();
}

// The filter is applied after parsing, so a bad line is warned about even when only one terminal
// is asked for.
JournalRead readJournal(const QString& path, const JournalFilter& filter)
{
    JournalRead read;
    QFile file(path);
    if (!file.exists())
        return read;
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + file.errorString();
        return read;
    }
    const QByteArray text = file.readAll();
    // A text ending in a line end leaves an empty last piece: "a\nb\n" gives three pieces, "a\nb"
    // only two. So k + 1 < lines.size() holds for exactly those lines that had their line end.
    const QList<QByteArray> lines = text.split('\n');
    for (int k = 0; k < lines.size(); ++k) {
        // Trimming also takes off a carriage return. Blank lines are passed over silently but
        // still count in the line numbers of the warnings.
        const QByteArray line = lines[k].trimmed();
        if (line.isEmpty())
            continue;
        JournalEntry entry;
        if (!parseJournalLine(line, entry)) {
            // The last line without its line end: a write cut short, not a fault of the journal.
            if (k + 1 < lines.size())
                read.warnings << QStringLiteral("%1: line %2 is not an entry; skipped")
                                     .arg(QDir::toNativeSeparators(path))
                                     .arg(k + 1);
            continue;
        }
        if (filter.terminal != 0 && entry.terminal != filter.terminal)
            continue;
        // The limit itself is included: an entry made exactly at since is kept.
        if (filter.since.isValid() && entry.time < filter.since)
            continue;
        read.entries.push_back(entry);
    }
    return read;
}

// The letter T tells a date with a time from a bare date. A bare date means the first moment of
// that local day, which startOfDay finds even where a clock change skips midnight; a text that is
// no date stays invalid.
QDateTime parseJournalDate(const QString& text)
{
    if (!text.contains(QLatin1Char('T')))
        return QDate::fromString(text, Qt::ISODate).startOfDay();
    return QDateTime::fromString(text, Qt::ISODate);
}
