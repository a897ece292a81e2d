// Port settings: which port, which speed, which terminal; the settings file and
// the dialog "Параметры порта".
#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;
class TSpinArrows;

constexpr std::array<int, 6> baudRates = {4800, 9600, 19200, 38400, 57600, 115200};

// baudRates[index], or 0 for an index outside the table.
int baudRateOf(int baudIndex);

struct ComportSettings {
    int portIndex = 0;      // "COM1"
    int baudIndex = 1;      // 9600
    int deviceAddress = 1;  // terminal number
    // [PortPaths]: port name ("COM1") -> device; read only, never written.
    QMap<QString, QString> portPaths;

    bool operator==(const ComportSettings&) const = default;
};

// The settings file beside the executable: its path with ".INI" in place of the
// extension (appended when it has none).
QString settingsFileBeside(const QString& executablePath);
// The file to use: the one beside the executable when its folder (or the file)
// can be written, else the same name in `userConfigDir`.
QString resolveSettingsFile(const QString& executablePath, const QString& userConfigDir);
// resolveSettingsFile for the running program (per-user folder from QStandardPaths).
QString settingsFile();

// Section [ComportSettings], keys Comport, Baudrate, Device (names without regard
// to case, "0x" hexadecimal accepted); missing or bad values give the defaults.
// A missing file gives all defaults.
ComportSettings readSettings(const QString& path);
// Rewrites only the three keys (creating file and section when missing); every
// other line is kept byte for byte. False when the file cannot be written.
bool writeSettings(const QString& path, const ComportSettings& settings);
// The same on text, for tests: returns the new file contents.
QByteArray updateSettingsText(const QByteArray& original, const ComportSettings& settings);

// A strict integer of an INI value: optional blanks and sign, decimal digits, or
// "0x" and hexadecimal digits. False when the text is no such number.
bool parseIniInteger(const QString& text, int& value);

class TComportOptions : public QDialog {
    Q_OBJECT
public:
    explicit TComportOptions(QWidget* parent = nullptr);

    // Shows the settings in the controls; done once at start-up.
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
