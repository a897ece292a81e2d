// The dialog "Параметры обмена": response timeout, repetitions and registers per
// block of Read all and Write all; a thin view over ExchangePacing.
#pragma once

#include "link/exchange_pacing.h"

#include <QDialog>

class QSpinBox;

class TExchangeOptions : public QDialog {
    Q_OBJECT
public:
    explicit TExchangeOptions(QWidget* parent = nullptr);

    // Shows pacing in the controls.
    void fill(const ExchangePacing& pacing);
    // The controls applied to pacing (fast exchange is the menu's toggle, kept).
    ExchangePacing applied(ExchangePacing pacing) const;
    // Modal; on OK pacing takes the controls. True when OK was pressed.
    bool execute(ExchangePacing& pacing);

    QSpinBox* seTimeout;
    QSpinBox* seRepetitions;
    QSpinBox* seBlock;
};
