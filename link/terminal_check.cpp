#include "link/terminal_check.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include "files/config_file.h"
#include "link/settings_file.h"
#include "link/file_path.h"
#include "model/element_fields.h"
#include "model/fingerprint.h"

namespace {

QString fingerprintOf(const ConfigImage& image)
{
    return QString::fromStdString(fingerprintText(image));
}

const char* const kindNames[elementKindCount] = {"Вход", "Выход", "Таймер", "Счетчик"};

// Backups of one second, terminal and program: "...-1A2B3C4D.vkf", "...-2.vkf" and on.
constexpr int maxBackupCopies = 100;

}  // namespace

QString defaultBackupFolder()
{
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("APPDATA");  // the roaming application data
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return base.isEmpty() ? QString() : QDir(base).filePath(applicationName + QStringLiteral("/backups"));
}

QString backupFileName(const QDateTime& when, int address, const ConfigImage& image)
{
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("-terminal%1-").arg(address) +
           fingerprintOf(image) + QStringLiteral(".vkf");
}

QString saveBackup(const QString& folder, const QDateTime& when, int address, const ConfigImage& image,
                   QString& error)
{
    if (folder.isEmpty()) {
        error = QStringLiteral("no folder for backups");
        return QString();
    }
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
        return QString();
    }
    // Written and synced under a name of its own: an existing file (a backup of
    // the same second) is never replaced, the next free name is taken instead.
    const std::string text = formatConfigText(image);
    const QString name = backupFileName(when, address, image);
    for (int copy = 1; copy <= maxBackupCopies; ++copy) {
        const QString path = QDir(folder).filePath(
            copy == 1 ? name : name.chopped(4) + QStringLiteral("-%1.vkf").arg(copy));
        const SaveResult saved = saveNewFile(filePathOf(path), text);
        if (saved)
            return path;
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
    QString text = QStringLiteral("Терминал %1 теперь хранит резервную копию\n%2 (%3),\nа не документ.")
                       .arg(result.address)
                       .arg(QDir::toNativeSeparators(result.backupFile), fingerprintOf(result.document));
    if (result.verified)
        text += QStringLiteral("\nПроверка записи: программа терминала совпадает с резервной копией.");
    return text;
}

QString elementName(const ElementDifference& difference)
{
    if (difference.kind == masksKind)
        return QStringLiteral("Маски (биты 16-31)");
    if (difference.kind < 0 || difference.kind >= elementKindCount)
        return QString();
    return QString::fromUtf8(kindNames[difference.kind]) + QStringLiteral(" %1").arg(difference.index + 1);
}

QString differenceNames(const std::vector<ElementDifference>& differences, int limit)
{
    QStringList names;
    for (const ElementDifference& difference : differences) {
        if (names.size() == limit) {
            names << QStringLiteral("…");
            break;
        }
        names << elementName(difference);
    }
    return names.join(QStringLiteral(", "));
}

TerminalCheck::TerminalCheck(ExchangeHost& host, QObject* parent)
    : QObject(parent), host_(host), clock_([] { return QDateTime::currentDateTime(); })
{
}

void TerminalCheck::setEngine(ExchangeEngine* engine)
{
    if (engine_)
        disconnect(engine_, nullptr, this, nullptr);
    engine_ = engine;
    if (engine_)
        connect(engine_, &ExchangeEngine::exchangeFinished, this, &TerminalCheck::engineFinished);
}

ExchangeMode TerminalCheck::exchangeMode() const
{
    const ExchangeMode mode = engine_ ? engine_->exchangeMode() : emIdle;
    if (mode != emIdle || phase_ == Phase::none)
        return mode;
    return reading() ? emReadAll : emWriteAll;  // between two runs of a chain
}

bool TerminalCheck::reading() const
{
    return phase_ == Phase::compareRead || phase_ == Phase::backupRead || phase_ == Phase::verifyRead;
}

// ---- what the engine sees ----

ConfigImage& TerminalCheck::configImage()
{
    if (reading())
        return readImage_;
    if (phase_ == Phase::restoreWrite)
        return restoreImage_;
    return host_.configImage();
}

bool TerminalCheck::configEmpty() const
{
    // A chain asks Write all's question before its first run.
    return phase_ == Phase::none && host_.configEmpty();
}

void TerminalCheck::rebuildList()
{
    if (!reading())  // a read into the check's own image leaves the document's list as it is
        host_.rebuildList();
}

void TerminalCheck::notify(ExchangeNotice notice, const QString& text)
{
    if (notice == ExchangeNotice::readAllDone && reading())
        return;  // the chain tells its own result
    if (notice == ExchangeNotice::writeAllDone && phase_ == Phase::write && checks_.verify)
        return;  // told when the read-back agrees
    if (notice == ExchangeNotice::writeAllDone && phase_ == Phase::restoreWrite)
        return;  // the restore's result names the backup
    if (isFailureNotice(notice) && phase_ == Phase::backupRead) {
        host_.notify(notice, text + QStringLiteral("\n") + backupNotReadText());
        return;
    }
    host_.notify(notice, text);
}

void TerminalCheck::readAllSucceeded()
{
    if (!reading())
        host_.readAllSucceeded();
}

void TerminalCheck::enableWriteSelected()
{
    if (phase_ == Phase::none || phase_ == Phase::write)
        host_.enableWriteSelected();
}

// ---- the chains ----

bool TerminalCheck::begin(CheckResult::Run run)
{
    if (!engine_ || !isIdle() || engine_->inHandler() || !engine_->isIdle())
        return false;
    result_ = CheckResult();
    result_.run = run;
    result_.address = host_.portSettings().deviceAddress;
    result_.document = host_.configImage();
    return true;
}

void TerminalCheck::compare()
{
    if (!begin(CheckResult::compare))
        return;
    startPhase(Phase::compareRead);
}

void TerminalCheck::writeAll(const WriteChecks& checks)
{
    if (!checks.verify && !checks.backup) {
        if (engine_ && isIdle())
            engine_->deviceWrite();
        return;
    }
    if (!engine_ || !isIdle() || engine_->inHandler())
        return;
    // The question comes before the test for a running exchange, as with a plain Write all.
    if (host_.configEmpty() && !host_.confirmEmptyWrite())
        return;
    if (!begin(CheckResult::write))
        return;
    checks_ = checks;
    if (checks_.backup && checks_.backupFolder.isEmpty())
        checks_.backupFolder = defaultBackupFolder();
    startPhase(checks_.backup ? Phase::backupRead : Phase::write);
}

void TerminalCheck::restore(const ConfigImage& image, const QString& backupFile, bool verify)
{
    // Copies first: the arguments may be the last result's, which begin() clears.
    const ConfigImage backup = image;
    const QString file = backupFile;
    if (!begin(CheckResult::restore))
        return;
    checks_ = WriteChecks();
    checks_.verify = verify;
    restoreImage_ = backup;
    result_.document = backup;
    result_.backupFile = file;
    startPhase(Phase::restoreWrite);
}

void TerminalCheck::startPhase(Phase phase)
{
    phase_ = phase;
    phaseStarted_ = false;
    // Outside the engine's handlers, which ignore a new operation.
    QTimer::singleShot(0, this, &TerminalCheck::runPhase);
}

void TerminalCheck::runPhase()
{
    if (!engine_) {  // the port went with the window
        phase_ = Phase::none;
        return;
    }
    switch (phase_) {
    case Phase::compareRead:
        appendLog(QStringLiteral("Сравнение с терминалом: чтение программы терминала"), LogColour::none);
        break;
    case Phase::backupRead:
        appendLog(QStringLiteral("Резервная копия: чтение программы терминала"), LogColour::none);
        break;
    case Phase::verifyRead:
        appendLog(QStringLiteral("Проверка записи: чтение программы терминала"), LogColour::none);
        break;
    case Phase::restoreWrite:
        appendLog(QStringLiteral("Восстановление: запись резервной копии %1")
                      .arg(QDir::toNativeSeparators(result_.backupFile)),
                  LogColour::none);
        break;
    case Phase::write:
        result_.document = host_.configImage();
        break;
    case Phase::none:
        return;
    }
    readImage_ = ConfigImage();
    phaseStarted_ = true;
    if (reading())
        engine_->deviceRead();
    else
        engine_->deviceWrite();
    if (engine_ && engine_->isIdle()) {  // it did not start (port, terminal number; it has told why)
        result_.writeFailed = !reading();
        result_.failure = engine_->lastFailure();
        result_.failureText = engine_->lastFailureText();
        end(false);
    }
}

void TerminalCheck::engineFinished(ExchangeMode, bool success, ExchangeFailure failure)
{
    if (phase_ == Phase::none || !phaseStarted_)
        return;  // a plain operation
    phaseStarted_ = false;
    const bool writing = phase_ == Phase::write || phase_ == Phase::restoreWrite;
    if (writing) {
        result_.blocksWritten = engine_ ? engine_->blocksTransferred() : 0;
        result_.blockInFlight = engine_ && engine_->blockInFlight();
    }
    if (engine_)
        result_.blocksTotal = engine_->blocksInTransfer();
    if (!success) {
        result_.writeFailed = writing;
        result_.failure = failure;
        result_.failureText = engine_ ? engine_->lastFailureText() : QString();
        result_.exceptionCode = engine_ ? engine_->lastExceptionCode() : 0;
        QTimer::singleShot(0, this, [this] { end(false); });
        return;
    }
    QTimer::singleShot(0, this, &TerminalCheck::afterRead);
}

// After a successful run of the chain: the next run, or the end.
void TerminalCheck::afterRead()
{
    switch (phase_) {
    case Phase::compareRead:
        result_.terminal = readImage_;
        result_.differences = compareImages(result_.document, result_.terminal);
        appendLog(result_.differences.empty()
                      ? QStringLiteral("Программа терминала совпадает с документом (%1)").arg(fingerprintOf(readImage_))
                      : QStringLiteral("Программа терминала (%1) отличается от документа (%2): элементов %3")
                            .arg(fingerprintOf(readImage_), fingerprintOf(result_.document))
                            .arg(result_.differences.size()),
                  LogColour::none);
        end(true);
        return;
    case Phase::backupRead: {
        result_.terminal = readImage_;
        result_.backup = readImage_;
        result_.differences = compareImages(host_.configImage(), readImage_);
        if (result_.differences.empty()) {
            result_.alreadyHeld = true;
            appendLog(QStringLiteral("Терминал уже содержит эту программу (%1): запись не нужна")
                          .arg(fingerprintOf(readImage_)),
                      LogColour::none);
            end(true);
            return;
        }
        QString error;
        result_.backupFile = saveBackup(checks_.backupFolder, clock_(), result_.address, readImage_, error);
        if (result_.backupFile.isEmpty()) {
            result_.backupFailed = true;
            result_.failureText = QStringLiteral("Резервная копия не сохранена: %1").arg(error);
            appendLog(result_.failureText, LogColour::none);
            end(false);
            return;
        }
        appendLog(QStringLiteral("Резервная копия: %1").arg(QDir::toNativeSeparators(result_.backupFile)),
                  LogColour::none);
        startPhase(Phase::write);
        return;
    }
    case Phase::write:
        result_.written = true;
        if (checks_.verify) {
            startPhase(Phase::verifyRead);
            return;
        }
        end(true);
        return;
    case Phase::verifyRead: {
        result_.terminal = readImage_;
        result_.differences = compareImages(result_.document, readImage_);
        result_.readBack = true;
        result_.verified = result_.differences.empty();
        // What was written: the document, or the backup put back.
        const bool restoring = result_.run == CheckResult::restore;
        const QString with = restoring ? QStringLiteral("резервной копией") : QStringLiteral("документом");
        const QString from = restoring ? QStringLiteral("резервной копии") : QStringLiteral("документа");
        appendLog(result_.verified
                      ? QStringLiteral("Проверка записи: программа терминала совпадает с %1 (%2)")
                            .arg(with, fingerprintOf(readImage_))
                      : QStringLiteral("Проверка записи: программа терминала отличается от %1: %2")
                            .arg(from, differenceNames(result_.differences)),
                  LogColour::none);
        if (result_.verified && !restoring)
            host_.notify(ExchangeNotice::writeAllDone, noticeText(ExchangeNotice::writeAllDone));
        end(result_.verified);
        return;
    }
    case Phase::restoreWrite:
        result_.written = true;
        if (checks_.verify) {
            startPhase(Phase::verifyRead);
            return;
        }
        end(true);
        return;
    case Phase::none:
        return;
    }
}

void TerminalCheck::end(bool success)
{
    phase_ = Phase::none;
    phaseStarted_ = false;
    result_.success = success;
    const CheckResult result = result_;  // a receiver may start the next chain
    emit finished(result);
}
