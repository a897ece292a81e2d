/*
 * Carries out the device actions of a window (reads, writes, start, stop, reset, compare) and
 * turns their outcomes into boxes, status texts and journal entries. Plain actions go through
 * startExchange() to the engine; checked writes, compares and restores go through TerminalCheck,
 * which is given the same engine. A plain run ends in exchangeFinished() and a check in
 * checkFinished(), and both can postpone what they show through held_ while the question about
 * closing is up. A plain read into the document keeps a copy of the image until endDocumentRead()
 * settles it.
 */
#include "ui/device_controller.h"

#include <QFileInfo>
#include <QWidget>
#include <algorithm>

#include "link/comport.h"
#include "link/port_list.h"
#include "link/settings_file.h"
#include "model/element_names.h"
#include "model/fingerprint.h"
#include "ui/document_commands.h"

DeviceController::DeviceController(DeviceWindow& window, ConfigImage& image, DocumentCommands& document,
                                   ComportSettings& settings, TransportFactory transports, QWidget* boxOwner)
    : window_(window), image_(image), document_(document), settings_(settings), boxOwner_(boxOwner),
      check_(std::make_unique<TerminalCheck>()), engine_(std::make_unique<ExchangeEngine>())
{
    engine_->setTransportFactory(std::move(transports));
    check_->setEngine(engine_.get());
    // A checked write is journaled before its boxes, as a plain one is.
    connect(check_.get(), &TerminalCheck::finished, this, [this](const CheckResult& result) {
        // A compare gets no journal entry; a write and a restore do.
        if (result.run != CheckResult::compare)
            journalWrite(journalEntryOf(result, settings_, journalFile()));
    });
    // Qt calls slots in the order they were connected, so this one runs after the journal lambda
    // above. Connecting it first would put the boxes before the entry.
    connect(check_.get(), &TerminalCheck::finished, this, &DeviceController::checkFinished);
    const auto log = [this](const QString& line, LogColour colour) { window_.appendLog(line, colour); };
    connect(check_.get(), &TerminalCheck::logLine, this, log);
    connect(engine_.get(), &ExchangeEngine::logLine, this, log);
    connect(engine_.get(), &ExchangeEngine::progressChanged, this,
            [this](int position) { window_.progressChanged(position); });
    connect(engine_.get(), &ExchangeEngine::exchangeModeChanged, this, &DeviceController::exchangeModeChanged);
    // Each follows its own runs: the plain ones through their completions, the check's through it.
    connect(check_.get(), &TerminalCheck::runFinished, this,
            [this](const ExchangeResult& result) { exchangeFinished(result, false); });
}

DeviceController::~DeviceController()
{
    releasePort();
}

ExchangeMode DeviceController::exchangeMode() const
{
    // Once releasePort() has given the engine up, the mode reads as idle, so confirmClose() asks
    // nothing.
    if (!engine_)
        return emIdle;
    return check_->exchangeMode();
}

WriteChecks DeviceController::writeChecks() const
{
    WriteChecks checks;
    checks.verify = settings_.verifyWrite;
    checks.backup = settings_.backupWrite;
    return checks;
}

// Each action is ignored while an exchange runs; the engine opens the port and
// ends the run, the window shows its result.

ExchangeJob DeviceController::exchangeJob() const
{
    return ExchangeJob{settings_, window_.currentTab(), window_.selectedRow()};
}

void DeviceController::startExchange(ExchangeMode mode, bool userAction)
{
    // A device action while one of the engine's handlers runs (its box is up) is ignored.
    if (!engine_ || (userAction && engine_->inHandler()) || !checkIdle() || !engine_->isIdle())
        return;
    // Modes without a journal operation skip the question. For the others a journal with problems
    // lets the user back out before anything has been started.
    if (!journalOperation(mode).isEmpty() && !journalAllowsWrite())
        return;
    // A read into the document keeps what it held, for a stopped or failed read.
    const ExchangeMode documentReadBefore = documentRead_;
    const ConfigImage before = readBefore_;
    if (mode == emReadAll || mode == emReadSelected) {
        // Both are set before start(), so that the completion finds them in place whenever it
        // comes.
        readBefore_ = image_;
        documentRead_ = mode;
    }
    if (!engine_->start(mode, exchangeJob(), image_,
                        [this](const ExchangeResult& result) { exchangeFinished(result, true); })) {
        // The start was refused, so the values of an earlier read come back; otherwise
        // documentRead_ would announce a read that never began.
        documentRead_ = documentReadBefore;
        readBefore_ = before;
        return;
    }
    // The engine acts on the first row when none is selected: show it selected.
    if (mode != emReadAll && mode != emWriteAll && !engine_->isIdle() && window_.selectedRow() < 0)
        window_.selectRow(0);
}

void DeviceController::readAll()
{
    startExchange(emReadAll);
}

void DeviceController::writeAll(bool userAction)
{
    // The question about errors is asked only when nothing runs.
    if (exchangeMode() == emIdle && checkIdle() && !window_.confirmWriteWithErrors())
        return;
    // userAction is false when one of the result boxes asks for the write again. The engine is
    // then still inside its handler, and the request must pass all the same.
    if (!engine_ || !checkIdle() || (userAction && engine_->inHandler()))
        return;
    // The question comes before the test for a running exchange.
    if (document_.state().configEmpty && !confirmEmptyWrite())
        return;
    // The journal question comes once on either path: startExchange() asks it for the plain write,
    // and the branch below asks it for the checked one.
    const WriteChecks checks = writeChecks();
    if (!checks.verify && !checks.backup)
        startExchange(emWriteAll, userAction);
    else if (journalAllowsWrite())
        check_->writeAll(exchangeJob(), image_, checks);
}

void DeviceController::readSelected()
{
    startExchange(emReadSelected);
}

void DeviceController::writeSelected()
{
    startExchange(emWriteSelected);
}

void DeviceController::startUnit()
{
    startExchange(emStart);
}

void DeviceController::stopUnit()
{
    startExchange(emStop);
}

void DeviceController::resetAll()
{
    // The tests come before the box, so no confirmation appears during a run. startExchange()
    // repeats them afterwards, as the state may have changed while the box was up.
    if (engine_ && checkIdle() && exchangeMode() == emIdle && confirmResetAll(settings_, boxOwner_))
        startExchange(emResetAll);
}

void DeviceController::stopExchange()
{
    if (engine_)
        engine_->stop();
}

void DeviceController::compare()
{
    if (engine_ && !engine_->inHandler())
        check_->compare(exchangeJob(), image_);
}

void DeviceController::selectElement(int kind, int row)
{
    if (engine_)
        engine_->selectElement(kind, row);
}

void DeviceController::exchangeModeChanged(ExchangeMode mode)
{
    window_.showTransferRunning(mode != emIdle);
    window_.showDocumentState();
}

void DeviceController::exchangeFinished(const ExchangeResult& result, bool plain)
{
    // A run that could not start read nothing into the document.
    if (plain && (result.failure == ExchangeFailure::portNotOpened || result.failure == ExchangeFailure::badAddress))
        documentRead_ = emIdle;
    // A chain's runs tell their messages through checkFinished.
    if (plain && !journalOperation(result.mode).isEmpty())
        journalWrite(journalEntryOf(result, settings_, journalFile(), image_));
    // When defer() takes the call, the display waits for held_.release(). The result is captured
    // by value because the caller's object need not live that long. The journal entry above is not
    // delayed.
    if (held_.defer([this, result, plain] { showExchangeResult(result, plain); }))
        return;
    showExchangeResult(result, plain);
}

void DeviceController::showExchangeResult(const ExchangeResult& result, bool plain)
{
    const ExchangeMode mode = result.mode;
    const bool full = mode == emReadAll || mode == emWriteAll;
    // Runs that belong to a check skip this block: checkFinished() rebuilds the list and shows the
    // notices and failures once for the whole chain.
    if (plain) {
        if (result.success() && full)
            window_.rebuildList();
        // Without a selection row 0 is refreshed, the row the engine acts on in that case.
        if (result.success() && (mode == emReadSelected || mode == emWriteSelected))
            window_.refreshRow(window_.currentTab(), std::max(window_.selectedRow(), 0));
        for (const ExchangeNotice notice : result.notices)
            showNotice(notice);
        showFailure(result, failureMessage(result), true);
        if (result.success() && mode == emReadAll)
            window_.readAllSucceeded();
        if (result.success() && full)
            window_.enableWriteSelected();
    }
    // This does nothing if showFailure() has already ended the read, or if no read into the
    // document was pending.
    endDocumentRead(result.success(), result.failure == ExchangeFailure::stopped);
    window_.showDocumentState();
    const bool selected = mode == emReadSelected || mode == emWriteSelected;
    const QString element =
        selected ? QString::fromStdString(elementLabel(document_.names(), result.tab, result.row)) : QString();
    window_.showStatusMessage(finishedStatusText(mode, result.success(), result.failure, result.failureText, element));
    // This question is not limited to plain runs, unlike the one about a lost line below, so a
    // stopped write inside a check gets it too.
    if (mode == emWriteAll && result.failure == ExchangeFailure::stopped &&
        dialogs().showBox(stoppedWriteBox(boxOwner_)) == BoxAnswer::yes)
        writeAll(false);  // the engine starts it when its handler returns
    // A lost line during a plain Write all; a checked one is told by checkFinished.
    if (plain && mode == emWriteAll && result.failure == ExchangeFailure::lineLost &&
        dialogs().showBox(interruptedWriteBox(interruptedWriteText(result.failureText, result.blocksTransferred,
                                                                   result.blockInFlight, result.blocksInTransfer),
                                              boxOwner_)) == BoxAnswer::yes)
        writeAll(false);
}

void DeviceController::endDocumentRead(bool success, bool stopped)
{
    if (documentRead_ == emIdle)
        return;
    // Clearing the marker first makes the rest run once per read: a failed read gets here from
    // showFailure() and again from showExchangeResult(), and the second call returns at the top.
    documentRead_ = emIdle;
    // A read is one step, even a partial one.
    if (document_.readEnded(readBefore_, stopped) && !success) {
        // After a success the caller has already rebuilt the list or refreshed the row, so only a
        // failed or stopped read needs it here. The row is noted before the rebuild and selected
        // again after it.
        const int row = window_.selectedRow();
        window_.rebuildList();
        window_.selectRow(row);
    }
    window_.showFingerprint();
    window_.showDocumentState();
}

void DeviceController::showNotice(ExchangeNotice notice)
{
    dialogs().showBox(noticeBox(notice, boxOwner_));
}

void DeviceController::showFailure(const ExchangeResult& run, const QString& text, bool plainRun)
{
    if (text.isEmpty())
        return;  // a success or a stop
    if (run.failure == ExchangeFailure::lineLost && run.mode == emWriteAll)
        return;  // told with the mix the write has left (exchangeFinished, checkFinished)
    QString shown = text;
    if (plainRun && documentRead_ != emIdle) {
        // The list and the fingerprint show what the read brought before the box tells it.
        const bool all = documentRead_ == emReadAll;
        // This call resets documentRead_, so the kind of read had to be noted in the line above.
        // Only a full read gets the added text about how many blocks arrived.
        endDocumentRead(false, false);
        if (all)
            shown += QStringLiteral("\n") + failedReadText(run.blocksTransferred, run.blocksInTransfer);
    }
    BoxRequest box = failureBox(run.failure, shown, boxOwner_);
    box.informativeText = failureAdvice(run, settings_);
    dialogs().showBox(box);
}

bool DeviceController::confirmEmptyWrite()
{
    return dialogs().showBox(emptyWriteBox(boxOwner_)) == BoxAnswer::yes;
}

void DeviceController::checkFinished(const CheckResult& result)
{
    // The whole function is postponed and calls itself again on release, so notices, failure and
    // outcome keep their order.
    if (held_.defer([this, result] { checkFinished(result); }))
        return;
    for (const ExchangeNotice notice : result.notices)
        showNotice(notice);
    // A check without a failed run passes here with an empty text, and showFailure() then shows
    // nothing. A lost line during the write is also left out, since the lineLost case below tells
    // it.
    showFailure(result.failedRun, failureMessage(result));
    if (result.wrote()) {
        window_.rebuildList();
        if (result.run == CheckResult::write)
            window_.enableWriteSelected();
    }
    // A restore that goes wrong is never followed by another offer to restore: the cases below
    // tell its failure or leave that to the box shown earlier. Otherwise one offer could lead to
    // the next without end.
    const bool restoring = result.run == CheckResult::restore;
    switch (result.outcome) {
    case CheckOutcome::same:
    case CheckOutcome::differs:
        window_.showCompareResult(result);
        return;
    case CheckOutcome::alreadyHeld:
        dialogs().showBox(
            alreadyHeldBox(result.address, fingerprintOf(result.document), boxOwner_));
        return;
    case CheckOutcome::backupFailed:
        dialogs().showBox(backupFailedBox(result.failureText(), boxOwner_));
        return;
    case CheckOutcome::verifyDiffers:
        window_.showCompareResult(result);
        if (restoring)
            dialogs().showBox(checkFailureBox(verifyDiffersText(differenceNames(result.differences), true), boxOwner_));
        else
            offerRestore(result, verifyDiffersText(differenceNames(result.differences)));
        return;
    case CheckOutcome::lineLost:
        if (restoring)
            dialogs().showBox(checkFailureBox(interruptedWriteText(result.failureText(), result.blocksWritten,
                                                                   result.blockInFlight, result.blocksTotal),
                                              boxOwner_));
        else
            showInterruptedWrite(result);
        return;
    case CheckOutcome::verifyFailed:
        if (!restoring)
            offerRestore(result, writtenUnverifiedText(result));
        return;  // a restore's failed read-back: the engine's box has told it
    case CheckOutcome::writeFailed:
        if (!restoring && !result.backupFile.isEmpty())
            offerRestore(result, unfinishedWriteText(result.blocksWritten, result.blocksTotal, result.blockInFlight));
        return;  // without a backup the engine's box has told it
    case CheckOutcome::restored:
        dialogs().showBox(restoredBox(restoredText(result), boxOwner_));
        return;
    case CheckOutcome::readFailed:  // the engine's box has told it
    case CheckOutcome::written:
    case CheckOutcome::verified:
        return;
    }
}

void DeviceController::showInterruptedWrite(const CheckResult& result)
{
    const QString what =
        interruptedWriteText(result.failureText(), result.blocksWritten, result.blockInFlight, result.blocksTotal);
    // With a backup the user is offered to put the old contents back; without one the offer is to
    // write again.
    if (!result.backupFile.isEmpty())
        offerRestore(result, what);
    else if (dialogs().showBox(interruptedWriteBox(what, boxOwner_)) == BoxAnswer::yes)
        writeAll(false);
}

void DeviceController::offerRestore(const CheckResult& result, const QString& what)
{
    // A check may have run with verification but no backup. The problem is then told without an
    // offer.
    if (result.backupFile.isEmpty()) {
        dialogs().showBox(checkFailureBox(what, boxOwner_));
        return;
    }
    // The journal question follows only after a yes, because a restore is a write to the terminal
    // as well. Its read-back depends on the same setting as that of an ordinary write.
    if (dialogs().showBox(restoreOfferBox(what, result.backupFile, boxOwner_)) == BoxAnswer::yes && journalAllowsWrite())
        check_->restore(exchangeJob(), result.backup, result.backupFile, settings_.verifyWrite);
}

bool DeviceController::confirmClose()
{
    // A second request to close while the question is up is refused, so the box is not stacked on
    // itself.
    if (closeQuestionUp_)
        return false;
    return exchangeMode() == emIdle || confirmCloseDuringTransfer();
}

bool DeviceController::confirmCloseDuringTransfer()
{
    closeQuestionUp_ = true;
    // Results that arrive while the question is up are held back, so that their boxes do not open
    // on top of it. The hold has to start before the box does.
    held_.hold();
    const bool abandon = dialogs().showBox(closeDuringTransferBox(boxOwner_)) == BoxAnswer::yes;
    // This must be read before release(), because a result shown by it can start a new transfer
    // and hide that the old one had ended.
    const bool endedMeanwhile = exchangeMode() == emIdle && checkIdle();
    closeQuestionUp_ = false;
    held_.release();
    // An outcome shown now may have started another transfer (a restore): it is not abandoned unasked.
    return abandon && !(endedMeanwhile && (exchangeMode() != emIdle || !checkIdle()));
}

QString DeviceController::journalFile() const
{
    // A document never saved ("noname") keeps its name: no file of that name holds it.
    const QFileInfo file(document_.sourceFile());
    return file.exists() ? file.absoluteFilePath() : document_.sourceFile();
}

QStringList DeviceController::journalPaths() const
{
    // The default journal is always in the list and the plant's one joins it when set. The two
    // functions below use this list when they are given no paths.
    QStringList paths{defaultJournalPath()};
    if (!plantJournal_.isEmpty())
        paths << plantJournal_;
    return paths;
}

bool DeviceController::journalAllowsWrite(const QStringList& paths)
{
    const QString problem = journalProblems(paths.isEmpty() ? journalPaths() : paths);
    // Without a problem the write goes ahead unasked; with one the user decides.
    return problem.isEmpty() || dialogs().showBox(journalProblemBox(problem, boxOwner_)) == BoxAnswer::yes;
}

void DeviceController::journalWrite(const JournalEntry& entry, const QStringList& paths)
{
    QString error;
    // A failed append is only reported, since the exchange it describes is already over.
    if (!appendJournal(paths.isEmpty() ? journalPaths() : paths, entry, error))
        dialogs().showBox(journalNotWrittenBox(error, boxOwner_));
}

void DeviceController::releasePort()
{
    if (!engine_)
        return;
    engine_->abandon();
    // Deleting the engine while its handler is on the call stack would leave that handler running
    // in a destroyed object. So the unique_ptr lets go of it, a QObject parent takes it over, and
    // deleteLater() destroys it once control is back in the event loop.
    if (engine_->inHandler()) {
        // One of its boxes is still up: the handler under it finishes first.
        ExchangeEngine* running = engine_.release();
        running->setParent(boxOwner_ ? static_cast<QObject*>(boxOwner_) : this);
        running->deleteLater();
    } else {
        engine_.reset();
    }
}
