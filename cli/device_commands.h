// The commands that talk to a terminal: read, write, read-selected, write-selected, start, stop,
// reset. They run the window's exchange engine (same framing, pacing, repetitions and messages)
// with a host that prints instead of drawing.
#pragma once

#include <QString>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/command_line.h"
#include "link/exchange_engine.h"
#include "ui/dialogs.h"

// "1-8,12" -> 1..8, 12 (each 1..255, in the order given, repeats dropped).
bool parseAddressList(const std::string& text, std::vector<int>& addresses, std::string& error);

// The window's settings file as the command line finds it: ramvel_tools.INI beside this program,
// else the same name in the window's per-user folder; empty when neither exists.
QString windowSettingsFile(const QString& programDir, const QString& userConfigDir);

// Port settings from the settings file (defaults without one) and the options --port, --baud,
// --address. Returns exitOk, or exitUsage / exitFile with a message.
int resolveDeviceSettings(const ParsedArgs& args, const QString& settingsPath, ComportSettings& settings,
                          std::vector<int>& addresses, std::string& error);

// Box texts become lines on standard error; a question is answered no (the command line asks its
// own questions before the engine runs). Installs itself for its lifetime.
class CliDialogs : public DialogService {
public:
    explicit CliDialogs(CliStreams& io);
    ~CliDialogs() override;

    BoxAnswer showBox(const BoxRequest& request) override;
    QString getOpenFileName(const FileDialogRequest&) override { return {}; }
    QString getSaveFileName(const FileDialogRequest&) override { return {}; }
    bool openUrl(const QUrl&) override { return false; }

    std::string prefix;           // "terminal 3: " in a batch
    QString lastWarning;          // text of the last warning box (the failure message)
    std::ostream* progressOwner = nullptr;
    class CliHost* host = nullptr;  // clears its progress bar before a message

private:
    CliStreams& io_;
    DialogService* previous_ = nullptr;
};

// The engine's host for one terminal: the image, the settings, the element addressed, the log
// on standard error and a progress bar when standard error is a terminal.
class CliHost : public ExchangeHost {
public:
    CliHost(CliStreams& io, bool log);

    ConfigImage image;
    ComportSettings settings;
    int tab = 0;
    int row = 0;

    ConfigImage& configImage() override { return image; }
    ComportSettings portSettings() const override { return settings; }
    int currentTab() const override { return tab; }
    int selectedRow() const override { return row; }
    void selectRow(int r) override { row = r; }
    bool configEmpty() const override { return false; }  // asked before the engine runs
    void rebuildList() override {}
    void refreshRow(int, int) override {}
    void showProgress(int position) override;
    void setProgress(int position) override;
    void hideProgress() override;
    void appendLog(const QString& line, LogColour colour) override;
    void readAllSucceeded() override {}
    void enableWriteSelected() override {}

    // Takes the progress bar off the line before other text is printed.
    void clearProgress();

private:
    void drawProgress();

    CliStreams& io_;
    bool log_;
    bool progressShown_ = false;
    int progress_ = 0;
};

// Runs one device operation (mode) to its end. True on success; false with message set to what
// the window would show ("Ошибка: нет ответа.", the port failure...).
bool runExchange(CliHost& host, CliDialogs& dialogs, ExchangeMode mode, std::string& message);

int runDeviceCommand(const ParsedArgs& args, CliStreams& io);
