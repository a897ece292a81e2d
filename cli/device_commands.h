// The commands that talk to a terminal: read, write, read-selected, write-selected, start, stop,
// reset. They run the window's exchange engine (same framing, pacing, repetitions and messages)
// with a host that prints instead of drawing.
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/command_line.h"
#include "link/exchange_engine.h"
#include "link/terminal_check.h"

// "1-8,12" -> 1..8, 12 (each 1..255, in the order given, repeats dropped).
bool parseAddressList(const std::string& text, std::vector<int>& addresses, std::string& error);

// The settings file ramvel_cli uses without --settings, as --help shows it.
std::string settingsFileText();
// The window's settings file for the window program in `programDir` (the file settingsFile
// chooses with `userConfigDir`); empty when that file does not exist.
QString windowSettingsFile(const QString& programDir, const QString& userConfigDir);
// The settings file of a command: --settings (a file that must be readable), else the window's
// file beside ramvel_cli when it exists, else none (empty: the defaults). Returns exitOk, or
// exitFile with the message printed.
int commandSettingsFile(const ParsedArgs& args, CliStreams& io, QString& path);

// "COM1,/dev/ttyUSB0" -> its ports, blanks trimmed; an empty item stays (and is refused).
std::vector<std::string> splitPortList(const std::string& text);
// Points settings at `port`: "COMn", or a device path behind COM1.
bool applyPort(const std::string& port, ComportSettings& settings, std::string& error);
// The port as a piece of a file name: "/dev/ttyUSB0" -> "ttyUSB0", "COM3" -> "COM3".
std::string portLabel(const std::string& port);

// How a line is worked, from the options over settings: --timeout, --repetitions, --block,
// --gap, --fast, --echo, --rts, --rts-delay and --baud. Returns exitOk, or exitUsage with a message.
int resolveLineSettings(const ParsedArgs& args, ComportSettings& settings, std::string& error);
// Port settings from the settings file (defaults without one), the options --port and
// --address and the line's options. Returns exitOk, or exitUsage with a message.
int resolveDeviceSettings(const ParsedArgs& args, const QString& settingsPath, ComportSettings& settings,
                          std::vector<int>& addresses, std::string& error);

// One terminal's run as the command line shows it: the image, the settings, the element
// addressed, the log on standard error and a progress bar when standard error is a terminal.
// What a run must tell becomes lines on standard error.
class CliHost {
public:
    CliHost(CliStreams& io, bool log);

    ConfigImage image;
    ComportSettings settings;
    int tab = 0;
    int row = 0;
    std::string prefix;  // "terminal 3: " in a batch
    std::mutex* outputLock = nullptr;  // several lines print at once

    // What the engine acts on: the settings and the element.
    ExchangeJob job() const { return ExchangeJob{settings, tab, row}; }
    // Shows the log lines and progress of `engine` (and of `check`, when given).
    void follow(ExchangeEngine& engine, TerminalCheck* check = nullptr);
    // The notices of a run, one line each.
    void tell(const std::vector<ExchangeNotice>& notices);
    // The failure of `run` with `text` (failureMessage()), a line each; a port that
    // could not be opened with the system's reason. Nothing for an empty text.
    void tellFailure(const ExchangeResult& run, const QString& text);

    void showProgress(int position);
    void setProgress(int position);
    void hideProgress();
    void appendLog(const QString& line, LogColour colour);

    // A line "ramvel_cli: <prefix><text>" on standard error, the progress bar taken off first.
    void printMessage(const QString& text);
    // Takes the progress bar off the line before other text is printed.
    void clearProgress();
    // Whether the exchange log goes to standard error.
    bool logging() const { return log_; }

private:
    void drawProgress();

    CliStreams& io_;
    bool log_;
    bool progressShown_ = false;
    int progress_ = 0;
};

// Runs one device operation (mode) to its end. Returns why it failed (none on success); message
// gets the failure's text, the window's ("Ошибка: нет ответа.") or "the port cannot be opened".
// The run's result goes to result; with heldSuccess, a success's own notice
// ("Чтение прошло успешно") goes there, not to the user.
ExchangeFailure runExchange(CliHost& host, ExchangeMode mode, std::string& message, ExchangeResult& result,
                            std::vector<ExchangeNotice>* heldSuccess);

// Runs a compare with the terminal (compare) or a Write all with checks to its end.
CheckResult runCheck(CliHost& host, bool compare, const WriteChecks& checks);

// The journals a write of mode goes to (the per-user one, and the plant's beside plantPath),
// empty for a run that writes nothing. One that cannot be written is said, and refused with
// exitFile unless --force is given.
int prepareJournal(const ParsedArgs& args, CliStreams& io, ExchangeMode mode, QStringList& journals,
                   const QString& plantPath = QString());

int runDeviceCommand(const ParsedArgs& args, CliStreams& io);
