/*
 * Runs compare, checked write and restore as a small state machine over one exchange engine, and
 * supplies the backup files and user texts that go with them. A chain starts only when both the
 * engine and this object are idle; the current phase decides which image the next run uses and
 * whether it reads or writes. The completion of each run leads back here, where a failure ends the
 * chain and a success either starts the next phase or ends it. One result object is filled along
 * the way and handed out as a copy at the end. Because the phase steers every decision, it is set
 * before a run starts and cleared before the result is announced.
 */
#include "link/terminal_check.h"

#include <QDir>
#include <QStandardPaths>

#include "files/config_file.h"
#include "link/settings_file.h"
#include "link/file_path.h"
#include "model/element_fields.h"
#include "model/fingerprint.h"

namespace {

// Indexed by ElementDifference::kind, so the order here must follow the numbering of the kinds.
// The strings are read as UTF-8 in elementName().
const char* const kindNames[elementKindCount] = {"Вход", "Выход", "Таймер", "Счетчик"};

// Backups of one name: "...-1A2B3C4D.vkf", "...-2.vkf" and on.
constexpr int maxBackupCopies = 100;

}  // namespace

QString fingerprintOf(const ConfigImage& image)
{
    return QString::fromStdString(fingerprintText(image));
}

// Gives an empty string when the platform names no base folder; saveBackup() turns that into an
// error instead of writing somewhere unexpected.
QString defaultBackupFolder()
{
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("APPDATA");  // the roaming application data
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return base.isEmpty() ? QString() : QDir(base).filePath(applicationName + QStringLiteral("/backups"));
}

// The date comes first so that names sort by time. saveBackupAs() relies on the four characters of
// ".vkf" at the end when it has to number a copy.
QString backupFileName(const QDateTime& when, int address, const ConfigImage& image)
{
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("-terminal%1-").arg(address) +
           fingerprintOf(image) + QStringLiteral(".vkf");
}

QString saveBackup(const QString& folder, const QDateTime& when, int address, const ConfigImage& image,
                   QString& error)
{
    // Checked before mkpath(), since QDir takes an empty path for the current directory.
    if (folder.isEmpty()) {
        error = QStringLiteral("no folder for backups");
        return QString();
    }
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
        return QString();
    }
    return saveBackupAs(folder, backupFileName(when, address, image), image, error);
}

// The text is formatted once and offered under one name after another until a file could be
// created. name must end in a four-character extension, because numbering cuts exactly four
// characters off.
QString saveBackupAs(const QString& folder, const QString& name, const ConfigImage& image, QString& error)
{
    // Written and synced under a name of its own: an existing file (a backup of the
    // same second, or of the same run) is never replaced, the next free name is taken instead.
    const std::string text = formatConfigText(image);
    // The first pass uses the name as it is; for "a.vkf" the second tries "a-2.vkf", the third
    // "a-3.vkf", up to "a-100.vkf".
    for (int copy = 1; copy <= maxBackupCopies; ++copy) {
        const QString path = QDir(folder).filePath(
            copy == 1 ? name : name.chopped(4) + QStringLiteral("-%1.vkf").arg(copy));
        const SaveResult saved = saveNewFile(filePathOf(path), text);
        if (saved)
            return path;
        // Only a taken name is worth another try. Other errors, such as a full disk, would meet
        // the next name too, so they end the search at once, as does a taken name on the last
        // pass.
        if (saved.error != std::errc::file_exists || copy == maxBackupCopies) {
            error = QStringLiteral("cannot write %1: %2")
                        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(saved.error.message()));
            return QString();
        }
    }
    return QString();
}

QString backupNotReadText()
{
    return QStringLiteral("Резервная копия не прочитана: запись не выполнялась.");
}

QString restoredText(const CheckResult& result)
{
    // A restore stores the backup image as result.document, so this fingerprint is the backup's.
    // Path and fingerprint go in through one arg() call, which keeps a "%3" inside the path from
    // being taken for a place marker.
    QString text = QStringLiteral("Терминал %1 теперь хранит резервную копию\n%2 (%3),\nа не документ.")
                       .arg(result.address)
                       .arg(QDir::toNativeSeparators(result.backupFile), fingerprintOf(result.document));
    // A restore whose read-back differs ends as verifyDiffers, so restored together with a
    // read-back means the two were equal.
    if (result.readBack())
        text += QStringLiteral("\nПроверка записи: программа терминала совпадает с резервной копией.");
    return text;
}

// Differences found by a compare are a proper answer and count as success; differences found after
// a write do not.
bool CheckResult::succeeded() const
{
    using O = CheckOutcome;
    return outcome == O::same || outcome == O::differs || outcome == O::alreadyHeld || outcome == O::written ||
           outcome == O::verified || outcome == O::restored;
}

bool CheckResult::wrote() const
{
    using O = CheckOutcome;
    return outcome == O::written || outcome == O::verified || outcome == O::verifyDiffers ||
           outcome == O::verifyFailed || outcome == O::restored;
}

// lineLost comes from the writing phases alone: engineFinished() reports a line lost during a read
// as readFailed or verifyFailed.
bool CheckResult::writeBroke() const
{
    return outcome == CheckOutcome::writeFailed || outcome == CheckOutcome::lineLost;
}

// restored is the outcome of restores with and without a read-back, so there the verify flag has
// to decide. verifyFailed is left out because that read did not complete.
bool CheckResult::readBack() const
{
    return outcome == CheckOutcome::verified || outcome == CheckOutcome::verifyDiffers ||
           (outcome == CheckOutcome::restored && verify);
}

// When the backup file could not be kept, the engine's read had succeeded, so failedRun holds no
// text and the reason is in backupError.
QString CheckResult::failureText() const
{
    return outcome == CheckOutcome::backupFailed ? backupError : failedRun.failureText;
}

QString failureMessage(const CheckResult& result)
{
    QString text = failureMessage(result.failedRun);
    // In a write chain readFailed can only mean the backup read, since a failed read-back ends as
    // verifyFailed.
    if (!text.isEmpty() && result.run == CheckResult::write && result.outcome == CheckOutcome::readFailed)
        text += QStringLiteral("\n") + backupNotReadText();
    return text;
}

// The failure text is filled in last, so a percent sign in it cannot disturb the block counts.
QString writtenUnverifiedText(const CheckResult& result)
{
    return QStringLiteral("Запись завершена: записано блоков %1 из %2.\n"
                          "Проверка не выполнена: программу терминала прочитать не удалось (%3)")
        .arg(result.blocksWritten)
        .arg(result.blocksTotal)
        .arg(result.failureText());
}

// The masks are tested before the range check because they have a name of their own. Other kinds
// outside the table give an empty string; the index counts from zero, so index 2 of the outputs is
// "Выход 3".
QString elementName(const ElementDifference& difference)
{
    if (difference.kind == masksKind)
        return QStringLiteral("Маски (биты %1)").arg(QString::fromStdString(spareMaskBits()));
    if (difference.kind < 0 || difference.kind >= elementKindCount)
        return QString();
    return QString::fromUtf8(kindNames[difference.kind]) + QStringLiteral(" %1").arg(difference.index + 1);
}

QString differenceNames(const std::vector<ElementDifference>& differences, int limit)
{
    QStringList names;
    for (const ElementDifference& difference : differences) {
        // The mark is added only when a further element exists: with a limit of 8, eight
        // differences give eight names, and nine give eight names and "…".
        if (names.size() == limit) {
            names << QStringLiteral("…");
            break;
        }
        names << elementName(difference);
    }
    return names.join(QStringLiteral(", "));
}

TerminalCheck::TerminalCheck(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentDateTime(); })
{
}

void TerminalCheck::setEngine(ExchangeEngine* engine)
{
    engine_ = engine;
}

// Between two runs the engine is idle while the chain is not; the phase then supplies the mode, so
// that a follower does not see a false pause.
ExchangeMode TerminalCheck::exchangeMode() const
{
    const ExchangeMode mode = engine_ ? engine_->exchangeMode() : emIdle;
    if (mode != emIdle || phase_ == Phase::none)
        return mode;
    return reading() ? emReadAll : emWriteAll;  // between two runs of a chain
}

// Decides both the engine mode in runPhase() and which notices are dropped; a new reading phase
// has to be added here, or it would be started as a write.
bool TerminalCheck::reading() const
{
    return phase_ == Phase::compareRead || phase_ == Phase::backupRead || phase_ == Phase::verifyRead;
}

// Filters by the current phase, so it must run before the chain moves on. With verify set, the
// "write done" notice is held back here and added by afterVerifyRead() if the programs agree.
void TerminalCheck::keepNotices(const ExchangeResult& result)
{
    for (const ExchangeNotice notice : result.notices) {
        if (notice == ExchangeNotice::readAllDone && reading())
            continue;  // the chain tells its own result
        if (notice == ExchangeNotice::writeAllDone && phase_ == Phase::write && checks_.verify)
            continue;  // told when the read-back agrees
        if (notice == ExchangeNotice::writeAllDone && phase_ == Phase::restoreWrite)
            continue;  // the restore's result names the backup
        result_.notices.push_back(notice);
    }
}

// ---- the chains ----

bool TerminalCheck::begin(CheckResult::Run run, const ExchangeJob& job, const ConfigImage& document)
{
    // A refused start changes nothing: the last result and a running chain's state stay as they
    // are. Callers therefore set their own fields only after begin() has returned true.
    if (!engine_ || !isIdle() || !engine_->isIdle())
        return false;
    result_ = CheckResult();
    result_.run = run;
    result_.address = job.settings.deviceAddress;
    result_.document = document;
    job_ = job;
    return true;
}

void TerminalCheck::compare(const ExchangeJob& job, const ConfigImage& document)
{
    if (!begin(CheckResult::compare, job, document))
        return;
    startPhase(Phase::compareRead);
}

void TerminalCheck::writeAll(const ExchangeJob& job, ConfigImage& document, const WriteChecks& checks)
{
    if (!begin(CheckResult::write, job, document))
        return;
    // Only the pointer is kept, so the document must live until end() clears it.
    document_ = &document;
    checks_ = checks;
    result_.verify = checks.verify;
    // If the default folder is empty as well, the chain still reads the terminal, then ends as
    // backupFailed before the write.
    if (checks_.backup && checks_.backupFolder.isEmpty())
        checks_.backupFolder = defaultBackupFolder();
    startPhase(checks_.backup ? Phase::backupRead : Phase::write);
}

void TerminalCheck::restore(const ExchangeJob& job, const ConfigImage& image, const QString& backupFile, bool verify)
{
    // Copies first: the arguments may be the last result's, which begin() clears.
    const ConfigImage backup = image;
    const QString file = backupFile;
    if (!begin(CheckResult::restore, job, backup))
        return;
    // Clears the options an earlier writeAll() left behind, so only verify applies to this chain.
    checks_ = WriteChecks();
    checks_.verify = verify;
    result_.verify = verify;
    restoreImage_ = backup;
    result_.backupFile = file;
    startPhase(Phase::restoreWrite);
}

// The phase is set first because a run that cannot start finishes at once, and engineFinished()
// needs to know which phase it belongs to.
void TerminalCheck::startPhase(Phase phase)
{
    phase_ = phase;
    runPhase();
}

void TerminalCheck::runPhase()
{
    if (!engine_) {  // the port went with the window
        // The chain stops here without emitting finished(), as there is no engine left to run it.
        phase_ = Phase::none;
        return;
    }
    ConfigImage* image = &readImage_;
    switch (phase_) {
    case Phase::compareRead:
        log(QStringLiteral("Сравнение с терминалом: чтение программы терминала"));
        break;
    case Phase::backupRead:
        log(QStringLiteral("Резервная копия: чтение программы терминала"));
        break;
    case Phase::verifyRead:
        log(QStringLiteral("Проверка записи: чтение программы терминала"));
        break;
    case Phase::restoreWrite:
        log(QStringLiteral("Восстановление: запись резервной копии %1").arg(QDir::toNativeSeparators(result_.backupFile)));
        image = &restoreImage_;
        break;
    case Phase::write:
        // Taken again right before writing, since the document may have changed during the backup
        // read. The read-back is compared with this copy.
        result_.document = *document_;
        image = document_;
        break;
    case Phase::none:
        return;
    }
    // Each run begins with an empty read image, so a read-back cannot match on data left over from
    // the backup read.
    readImage_ = ConfigImage();
    // A run that cannot start (port, terminal number) finishes at once; one asked
    // from inside the engine's handler (the run before) starts when it returns.
    const QPointer<TerminalCheck> self(this);
    engine_->start(reading() ? emReadAll : emWriteAll, job_, *image, [self](const ExchangeResult& run) {
        if (!self)
            return;
        // A receiver of this signal may delete the object, hence the second check of self before
        // going on.
        emit self->runFinished(run);
        if (self)
            self->engineFinished(run);
    });
}

void TerminalCheck::engineFinished(const ExchangeResult& run)
{
    if (phase_ == Phase::none)
        return;
    keepNotices(run);
    const bool writing = phase_ == Phase::write || phase_ == Phase::restoreWrite;
    // Only writing runs set the block counts, so a later read-back leaves them alone: after 41 of
    // 41 blocks written, a failed verification still reports 41 of 41.
    if (writing) {
        result_.blocksWritten = run.blocksTransferred;
        result_.blockInFlight = run.blockInFlight;
        result_.blocksTotal = run.blocksInTransfer;
    }
    if (!run.success()) {
        if (phase_ == Phase::verifyRead)
            log(QStringLiteral("Запись завершена; проверка записи не выполнена: ") + run.failureText);
        result_.failedRun = run;
        // The order of the tests matters: a failed read-back is recognised first, because the
        // write before it was whole; then the other reads, and only then are the two kinds of
        // write failure told apart.
        end(phase_ == Phase::verifyRead                ? CheckOutcome::verifyFailed
            : !writing                                 ? CheckOutcome::readFailed
            : run.failure == ExchangeFailure::lineLost ? CheckOutcome::lineLost
                                                       : CheckOutcome::writeFailed);
        return;
    }
    afterRead();
}

// After a successful run of the chain: the next run, or the end.
void TerminalCheck::afterRead()
{
    switch (phase_) {
    case Phase::compareRead:
        result_.terminal = readImage_;
        result_.differences = compareImages(result_.document, result_.terminal);
        log(result_.differences.empty()
                ? QStringLiteral("Программа терминала совпадает с документом (%1)").arg(fingerprintOf(readImage_))
                : QStringLiteral("Программа терминала (%1) отличается от документа (%2): элементов %3")
                      .arg(fingerprintOf(readImage_), fingerprintOf(result_.document))
                      .arg(result_.differences.size()));
        end(result_.differences.empty() ? CheckOutcome::same : CheckOutcome::differs);
        return;
    case Phase::backupRead:
        afterBackupRead();
        return;
    case Phase::write:
    case Phase::restoreWrite:
        // Both kinds of write share this step; the kind of run is needed only to name the outcome
        // when no read-back follows.
        if (checks_.verify) {
            startPhase(Phase::verifyRead);
            return;
        }
        end(result_.run == CheckResult::restore ? CheckOutcome::restored : CheckOutcome::written);
        return;
    case Phase::verifyRead:
        afterVerifyRead();
        return;
    case Phase::none:
        return;
    }
}

void TerminalCheck::afterBackupRead()
{
    result_.terminal = readImage_;
    result_.backup = readImage_;
    // Compared with the live document, not the copy made at the start, because the live one is
    // what would be written.
    result_.differences = compareImages(*document_, readImage_);
    if (result_.differences.empty()) {
        log(QStringLiteral("Терминал уже содержит эту программу (%1): запись не нужна").arg(fingerprintOf(readImage_)));
        end(CheckOutcome::alreadyHeld);
        return;
    }
    QString error;
    // The file has to be saved before the write phase starts, as the write replaces the program it
    // preserves. An empty path ends the chain with the terminal unchanged.
    result_.backupFile = saveBackup(checks_.backupFolder, clock_(), result_.address, readImage_, error);
    if (result_.backupFile.isEmpty()) {
        result_.backupError = QStringLiteral("Резервная копия не сохранена: %1").arg(error);
        log(result_.backupError);
        end(CheckOutcome::backupFailed);
        return;
    }
    log(QStringLiteral("Резервная копия: %1").arg(QDir::toNativeSeparators(result_.backupFile)));
    startPhase(Phase::write);
}

void TerminalCheck::afterVerifyRead()
{
    result_.terminal = readImage_;
    // result_.document is what was sent in either case: the document as copied before the write,
    // or the backup image.
    result_.differences = compareImages(result_.document, readImage_);
    const bool verified = result_.differences.empty();
    // What was written: the document, or the backup put back.
    const bool restoring = result_.run == CheckResult::restore;
    // Two forms of each word are needed because the Russian phrases for "matches" and "differs
    // from" take different cases.
    const QString with = restoring ? QStringLiteral("резервной копией") : QStringLiteral("документом");
    const QString from = restoring ? QStringLiteral("резервной копии") : QStringLiteral("документа");
    log(verified ? QStringLiteral("Проверка записи: программа терминала совпадает с %1 (%2)")
                               .arg(with, fingerprintOf(readImage_))
                         : QStringLiteral("Проверка записи: программа терминала отличается от %1: %2")
                               .arg(from, differenceNames(result_.differences)));
    // Replaces the notice keepNotices() held back. A restore gets none, since its own result names
    // the backup.
    if (verified && !restoring)
        result_.notices.push_back(ExchangeNotice::writeAllDone);
    end(!verified   ? CheckOutcome::verifyDiffers
        : restoring ? CheckOutcome::restored
                    : CheckOutcome::verified);
}

// State is cleared before the signal, so a receiver finds the object idle and can start another
// chain from its handler. That start resets result_, which is why a local copy is emitted.
void TerminalCheck::end(CheckOutcome outcome)
{
    phase_ = Phase::none;
    document_ = nullptr;
    result_.outcome = outcome;
    const CheckResult result = result_;  // a receiver may start the next chain
    emit finished(result);
}
