// The dialog "Параметры порта": a view over the port settings of link/.
#pragma once

#include <QDialog>

#include "link/comport_options.h"

// The port names' tooltip while --simulate puts the simulated terminal behind them.
inline const QString simulatedPortTip = QStringLiteral("Симулятор терминала (--simulate)");

class QComboBox;
class QLineEdit;
class QPushButton;
class TSpinArrows;

class TComportOptions : public QDialog {
    Q_OBJECT
public:
    explicit TComportOptions(QWidget* parent = nullptr);

    // Shows the settings in the controls; done once at start-up. Each port name's
    // tooltip names its device, or the simulated terminal.
    void fill(const ComportSettings& settings);
    // Shows the dialog modally; on OK the controls are applied to `settings`.
    // Returns true when OK was pressed.
    bool execute(ComportSettings& settings);
    // OK: baudIndex, portIndex, then deviceAddress (strict decimal; a bad text is
    // reported and leaves the address), then closes.
    void bOKClick();

    QComboBox* cbComport;
    QComboBox* cbBaudrate;
    QLineEdit* leDevice;
    TSpinArrows* UpDown1;
    QPushButton* bOK;
    QPushButton* bCancel;

private:
    ComportSettings* target_ = nullptr;
};

// The action "&Настройка порта": refused while an exchange runs (box "Невозможно
// выполнить настройку COM порта во время обмена данными", caption "Ошибка", no
// owner, no icon), else the dialog. Returns true when settings were applied.
bool viewComportOptions(bool exchangeRunning, TComportOptions& dialog, ComportSettings& settings);
