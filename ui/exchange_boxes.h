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
