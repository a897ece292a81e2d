// How the window presents what the exchange engine reports: one box per notice,
// and the question before writing an empty configuration.
#pragma once

#include "link/exchange_report.h"
#include "ui/dialogs.h"

// The box of a notice with its text; `mainWindow` owns it, except the write
// failure's box, which has no owner.
BoxRequest noticeBox(ExchangeNotice notice, const QString& text, QWidget* mainWindow);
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
// Closing the window while a transfer runs: Yes abandons it and closes.
BoxRequest closeDuringTransferBox(QWidget* mainWindow);

// What the status bar says when a run of `mode` ended: its success, that it was
// stopped, or that it failed with `failureText`.
QString finishedStatusText(int mode, bool success, ExchangeFailure failure, const QString& failureText);
