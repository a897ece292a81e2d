// The dialog "Параметры обмена": response timeout, repetitions and registers per
// block of Read all and Write all, the pause between requests, the adapter's echo
// and the RS-485 direction; a thin view over the port settings' pacing and direction.
#pragma once

#include "link/settings_file.h"

#include <QDialog>

class QComboBox;
class QSpinBox;

class TExchangeOptions : public QDialog {
    Q_OBJECT
public:
    explicit TExchangeOptions(QWidget* parent = nullptr);

    // Shows the settings' pacing and direction in the controls.
    void fill(const ComportSettings& settings);
    // The controls applied to settings (fast exchange is the menu's toggle, kept).
    ComportSettings applied(ComportSettings settings) const;
    // Modal; on OK the settings take the controls. True when OK was pressed.
    bool execute(ComportSettings& settings);

    QSpinBox* seTimeout;
    QSpinBox* seRepetitions;
    QSpinBox* seBlock;
    QSpinBox* seGap;
    QComboBox* cbEcho;       // "авто", "всегда", "нет": EchoMode
    QComboBox* cbDirection;  // "адаптер", "RTS высокий при передаче", "RTS низкий при передаче": RtsDirection
    QSpinBox* seRtsBefore;
    QSpinBox* seRtsAfter;

private:
    void directionChanged();
};
