// The settings file: the port settings (which port, which speed, which terminal,
// the exchange options) and where and how the file keeps them. The dialog
// "Параметры порта" is the window's, in ui/.
#pragma once

#include "link/exchange_pacing.h"
#include "link/line_direction.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <array>
#include <filesystem>

// The program's name: the window's application name and its per-user settings folder.
inline const QString applicationName = QStringLiteral("Ramvel Tools");

constexpr std::array<int, 6> baudRates = {4800, 9600, 19200, 38400, 57600, 115200};

// baudRates[index], or 0 for an index outside the table.
int baudRateOf(int baudIndex);
// The index of baud in baudRates, -1 when it is none of them.
int baudIndexOf(int baud);
// "4800, 9600, 19200, 38400, 57600 or 115200": the speeds for a message.
QString baudRatesText();

struct ComportSettings {
    int portIndex = 0;      // "COM1"
    int baudIndex = 1;      // 9600
    int deviceAddress = 1;  // terminal number
    bool logTimeStamps = true;  // LogTimeStamps: the log's lines start with their time
    // Checks around Write all (keys VerifyWrite, BackupWrite; written once set or present).
    bool verifyWrite = false;  // read the program back and compare
    bool backupWrite = false;  // keep the terminal's program as a file first
    // ConfirmResetAll: the window asks before "Общий сброс" (off: "Больше не спрашивать").
    bool confirmResetAll = true;
    // [PortPaths]: port name ("COM1") -> device (a device path, tcp://HOST:PORT or mbtcp://HOST[:PORT]).
    // Entries are written beside the three keys; entries of the file that are not
    // here are kept.
    QMap<QString, QString> portPaths;
    // PortChoice: the device the user chose beyond the names COM1..COM9 (a system
    // port such as COM10 or /dev/ttyUSB0, a network port), kept behind portIndex
    // through [PortPaths]; empty when a name was chosen. It counts only while the
    // port name still leads there (another program may change Comport).
    QString portChoice;
    // Keys FastExchange, ResponseTimeout, Repetitions, BlockRegisters, RequestGapMs,
    // AdapterEcho (0 automatic, 1 always, 2 never).
    ExchangePacing pacing;
    // Keys Rs485Direction (0 the adapter, 1 RTS high while sending, 2 RTS low while
    // sending), RtsDelayBefore, RtsDelayAfter (ms).
    LineDirection direction;

    bool operator==(const ComportSettings&) const = default;
};

// Where the settings file lives: one rule for the window and ramvel_cli.
// The file beside a program: its path with ".INI" in place of the extension
// (appended when it has none).
QString settingsFileBeside(const QString& programPath);
// The per-user folder: applicationName in the system's configuration folder.
QString userSettingsFolder();
// The window program ramvel_tools in `folder` (with ".exe" on Windows).
QString windowProgramPath(const QString& folder);
// The settings file of the window program at `windowProgram`: the one beside it
// when its folder can be written, else the same name in `userFolder`. The window
// passes its own path, ramvel_cli the window beside it (windowProgramPath).
QString settingsFile(const QString& windowProgram, const QString& userFolder = userSettingsFolder());

// Section [ComportSettings], keys Comport, Baudrate, Device (names without regard
// to case, "0x" hexadecimal accepted); missing or bad values give the defaults.
// A missing file gives all defaults. At most the file's first MiB is read.
ComportSettings readSettings(const QString& path);
// Rewrites the three keys (creating file and section when missing), the other
// keys when they are set or already in the file, and the entries of [PortPaths];
// every other line is kept byte for byte. The file is copied line by line into
// its replacement. False, with the system's reason, when the file cannot be read
// or written completely, or holds more than a MiB; the old file then stays as it was.
bool writeSettings(const QString& path, const ComportSettings& settings, QString* reason = nullptr);
// The same on text: returns the new file contents.
QByteArray updateSettingsText(const QByteArray& original, const ComportSettings& settings);
// Only the [PortPaths] part of it: sets the keys of `paths` (creating the section
// at the end when missing); a key already holding the value is left as it is.
QByteArray updatePortPathsText(const QByteArray& original, const QMap<QString, QString>& paths);
