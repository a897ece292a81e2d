// The dialog "Параметры порта": a view over the port settings of link/.
#pragma once

#include <QDialog>

#include "link/settings_file.h"
#include "link/port_list.h"

#include <QStringList>

// The port names' tooltip while --simulate puts the simulated terminal behind them.
inline const QString simulatedPortTip = QStringLiteral("Симулятор терминала (--simulate)");

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TSpinArrows;

// "Сетевой порт": how the line is reached (a serial device server passing RTU
// frames, or a Modbus TCP gateway), its host and TCP port.
class TNetworkPortDialog : public QDialog {
    Q_OBJECT
public:
    explicit TNetworkPortDialog(QWidget* parent = nullptr);
    // "tcp://HOST:PORT" or "mbtcp://HOST:PORT" of the fields; empty when the host is empty or malformed.
    QString device() const;
    // Shows the dialog modally with `device`'s protocol, host and port; the new device on OK, else empty.
    QString execute(const QString& device);

    QComboBox* cbProtocol;  // "RTU поверх TCP (сервер порта)", "Modbus TCP (шлюз)"
    QLineEdit* leHost;
    QSpinBox* sePort;
    QPushButton* bOK;
    QPushButton* bCancel;
};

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
    TNetworkPortDialog* NetworkPort;

    // Entries after COM1..COM9: the system's ports that no port name leads to yet
    // (and the chosen one, which one does), the network ports entered, then
    // "Сетевой порт…". Rebuilt from `ports`; the selection stays on the same device.
    void refreshPorts(const QList<SystemPort>& ports);
    // The device of an entry after COM9 (empty for COM1..COM9 and "Сетевой порт…").
    QString entryDevice(int index) const;
    // The index of "Сетевой порт…".
    int networkEntry() const;
    // The entry "Сетевой порт…" was chosen: asks for host and port.
    void cbComportActivated(int index);
    PortWatcher& portWatcher() { return watcher_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ComportSettings* target_ = nullptr;
    QMap<QString, QString> paths_;  // [PortPaths] of the settings, for the tool tips and the entries
    QStringList networkDevices_;
    PortWatcher watcher_;
    QString choice_;       // the device of the entry selected after COM9, as the user chose it
    int nameChoice_ = 0;   // the port name selected while choice_ is empty (-1: none)
    // The entry of the choice: its device's, else the name leading there; else the name selected.
    int choiceEntry() const;
    // Each port name's tooltip: its device, or the simulated terminal under --simulate.
    void showNameTips(const QList<SystemPort>& ports);
};

// The action "&Настройка порта": refused while an exchange runs (box "Невозможно
// выполнить настройку COM порта во время обмена данными", caption "Ошибка", no
// owner, no icon), else the dialog. Returns true when settings were applied.
bool viewComportOptions(bool exchangeRunning, TComportOptions& dialog, ComportSettings& settings);
