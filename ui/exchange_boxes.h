// How the window presents what the exchange reports: a box per notice and per
// failure, what a compare, a checked write or a restore found, the journal's
// boxes, and the questions before writing an empty configuration and closing during a transfer.
#pragma once

#include <functional>
#include <vector>

#include "link/exchange_report.h"
#include "ui/dialogs.h"

struct ComportSettings;

// The box of a notice with its text; `mainWindow` owns it, except the write
// failure's box, which has no owner.
BoxRequest noticeBox(ExchangeNotice notice, QWidget* mainWindow);
// The box of a failed run, with `text` (failureMessage()).
BoxRequest failureBox(ExchangeFailure failure, const QString& text, QWidget* mainWindow);
// The informative text under a failure's box, in Russian: what was tried (port,
// device, speed, terminal number) and what to check; for a port that cannot be
// opened the reason from the run's portError; for a run the terminal refused what
// it refused; else what the bytes showed (the diagnosis). Empty for other failures.
QString failureAdvice(const ExchangeResult& run, const ComportSettings& settings);

// The Yes/No box of emptyWriteQuestion(), owned by `mainWindow`.
BoxRequest emptyWriteBox(QWidget* mainWindow);

// After a stopped Write all: the terminal holds part of the new program; Yes
// writes it all again.
BoxRequest stoppedWriteBox(QWidget* mainWindow);
// A Write all that ended for `why` (the line was lost): `why`, the mix, how many
// blocks were written, one more when a block was in flight.
QString interruptedWriteText(const QString& why, int blocks, bool blockInFlight, int total);
// The stopped write's box over that text: Yes writes it all again.
BoxRequest interruptedWriteBox(const QString& what, QWidget* mainWindow);
// Before "Общий сброс": "Сбросить все элементы терминала N?" with "Больше не
// спрашивать". True to reset; a Yes with the box ticked turns the question off in
// `settings` (kept as ConfirmResetAll=0). Asks nothing once it is off.
bool confirmResetAll(ComportSettings& settings, QWidget* mainWindow);

// The boxes of what a compare, a checked Write all or a restore found.
// The terminal `address` held the document (`fingerprint`) already: nothing written.
BoxRequest alreadyHeldBox(int address, const QString& fingerprint, QWidget* mainWindow);
// The backup before a Write all failed for `why`: nothing was written.
BoxRequest backupFailedBox(const QString& why, QWidget* mainWindow);
// The read-back after a write found `elements` differing from the document, or
// (`restored`) from the backup written back.
QString verifyDiffersText(const QString& elements, bool restored = false);
// A checked Write all ended before its last block.
QString unfinishedWriteText(int blocks, int total, bool blockInFlight = false);
// What went wrong in a checked write or a restore, as a warning.
BoxRequest checkFailureBox(const QString& what, QWidget* mainWindow);
// `what` went wrong and the terminal's former program is kept in `backupFile`:
// Yes writes it back.
BoxRequest restoreOfferBox(const QString& what, const QString& backupFile, QWidget* mainWindow);
// A restore succeeded (`text`: restoredText()).
BoxRequest restoredBox(const QString& text, QWidget* mainWindow);

// The journal of writes cannot take a line (`problem`): Yes writes to the terminal without.
BoxRequest journalProblemBox(const QString& problem, QWidget* mainWindow);
// A write's line could not be added to the journal, for `error`.
BoxRequest journalNotWrittenBox(const QString& error, QWidget* mainWindow);

// Closing the window while a transfer runs: Yes abandons it and closes.
BoxRequest closeDuringTransferBox(QWidget* mainWindow);

// What the status bar says when a run of `mode` ended: its success, that it was
// stopped, or that it failed with `failureText`.
// `element` ("вход 3 «Пуск»") names what R or T transferred.
QString finishedStatusText(int mode, bool success, ExchangeFailure failure, const QString& failureText,
                           const QString& element = {});

// Added to the failure of a Read all into the document: how many of its blocks
// came from the terminal, and that undo brings the document back.
QString failedReadText(int blocks, int total);

// What a transfer reports while a question of the window is up (closing during
// a transfer) waits for the answer: the calls are held and then run in order.
class HeldOutcome {
public:
    void hold() { ++depth_; }
    // Ends one hold; the last one runs what was held.
    void release();
    // Queues call while held (true); false when nothing is held: run it now.
    bool defer(std::function<void()> call);

private:
    int depth_ = 0;
    std::vector<std::function<void()>> calls_;
};
