/*
 * Runs the commands that talk to terminals over a serial line. runDeviceCommand first builds a
 * DevicePlan from the arguments, then checks files, confirmation and journal, and only then lets
 * runLines start, so mistakes in the arguments stop the command before anything is sent. Each port
 * is a line, and each pair of line and address has one slot in the plan's results, filled by
 * runTerminal through runExchange or runCheck and read afterwards for the tables and the exit
 * code. CliHost prints messages, log and progress bar on standard error, under a shared mutex when
 * several lines run at once.
 */
#include "cli/device_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <system_error>
#include <istream>
#include <memory>
#include <sstream>

#include "cli/offline_commands.h"
#include "files/config_file.h"
#include "link/write_journal.h"
#include "link/port_list.h"
#include "model/fingerprint.h"

namespace {

const char* const addressPlaceholder = "{address}";
const char* const portPlaceholder = "{port}";
const char* const portNotOpenedMessage = "the port cannot be opened";

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again: in shellQuoted each ' becomes '\'' and, if rescanned, would never end. what
// must not be empty.
std::string replaceAll(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Surrounding blanks and letter case are ignored, so " Yes" counts as yes. Anything but the four
// words, an empty answer included, counts as no.
bool isYes(const std::string& answer)
{
    const QString text = QString::fromStdString(trimmed(answer)).toLower();
    return text == "y" || text == "yes" || text == QStringLiteral("д") || text == QStringLiteral("да");
}

// The device operation of a command.
ExchangeMode modeOf(const std::string& command)
{
    if (command == "read" || command == "verify")
        return emReadAll;
    if (command == "write")
        return emWriteAll;
    if (command == "read-selected")
        return emReadSelected;
    if (command == "write-selected")
        return emWriteSelected;
    if (command == "start")
        return emStart;
    if (command == "stop")
        return emStop;
    // The names not tested above end here, so a new command needs its own test or it would run as
    // a reset.
    return emResetAll;
}

// The outcome of one pair of port and address. code starts as exitOk and stays so until a failure
// is recorded, so code alone does not show that a terminal has been dealt with; tried and ok do.
struct TerminalResult {
    std::size_t line = 0;
    std::string port;  // as given in --port; empty without one
    int address = 0;
    bool tried = false;
    bool ok = false;
    int code = exitOk;
    std::string message;
    std::string file;
    std::string fingerprint;  // verify: the terminal's
    bool journalFailed = false;  // the write's journal line could not be written
};

// "'path'" for the shell that runs the printed command.
std::string shellQuoted(const std::string& text)
{
#ifdef Q_OS_WIN
    return "\"" + text + "\"";
#else
    // Inside single quotes a POSIX shell reads everything literally, so only the quote itself
    // needs help: it is closed, escaped and opened again. A path it's.vkf prints as 'it'\''s.vkf'.
    return "'" + replaceAll(text, "'", "'\\''") + "'";
#endif
}

// The command line that writes a backup back to the terminal of settings, checked as the write was.
std::string restoreCommand(const ComportSettings& settings, const QString& backupFile, bool verify)
{
    // Port, speed and terminal number are spelled out, because the options of this run may have
    // overridden the settings file.
    return std::string(cliName) + " write " + shellQuoted(backupFile.toStdString()) + " --port " +
           shellQuoted(portArgumentOf(settings).toStdString()) + " --baud " + std::to_string(baudRateOf(settings.baudIndex)) +
           " --address " + std::to_string(settings.deviceAddress) + (verify ? " --verify" : "");
}

// "output 3, timer 2" in the command line's names.
std::string cliElementNames(const std::vector<ElementDifference>& differences)
{
    std::string text;
    for (const ElementDifference& d : differences) {
        text += text.empty() ? "" : ", ";
        // index counts from 0 and the command line from 1, so an output with index 2 reads "output
        // 3"; the masks are one entry without a number.
        text += d.kind == masksKind ? "masks" : std::string(kindName(d.kind)) + " " + std::to_string(d.index + 1);
    }
    return text;
}

int usageError(CliStreams& io, const std::string& command, const std::string& message)
{
    printError(io, message);
    io.err << usageLine(command) << "\n";
    return exitUsage;
}


}  // namespace

// ---- settings ----

bool parseAddressList(const std::string& text, std::vector<int>& addresses, std::string& error)
{
    // addresses is emptied first and may hold part of the list after a failure, so it counts only
    // when true is returned. "1-3,2,12" gives 1, 2, 3, 12: the order of the text is kept and a
    // repeated number is dropped.
    addresses.clear();
    // The message is set before parsing, so each early return already carries it; success clears
    // it.
    error = "'" + text + "' is not a terminal number 1-255 or a list such as 1-8,12";
    if (text.empty())
        return false;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) {
        // Searched from the second character, so a leading minus stays with the number: "-5" is
        // taken as one item and refused as a number or by the range test, instead of becoming a
        // range with an empty start.
        const auto dash = item.find('-', 1);
        int first = 0;
        int last = 0;
        if (dash == std::string::npos) {
            if (!parseWholeNumber(item, first))
                return false;
            last = first;
        } else if (!parseWholeNumber(item.substr(0, dash), first) || !parseWholeNumber(item.substr(dash + 1), last)) {
            return false;
        }
        if (first < 1 || last > 255 || first > last)
            return false;
        for (int a = first; a <= last; ++a)
            if (std::find(addresses.begin(), addresses.end(), a) == addresses.end())
                addresses.push_back(a);
    }
    // getline yields no item after a final comma, so "1,2," would pass without this test.
    if (text.back() == ',' || addresses.empty())
        return false;
    error.clear();
    return true;
}

std::string settingsFileText()
{
    const QString file = settingsFile(windowProgramPath(QCoreApplication::applicationDirPath()));
    return QDir::toNativeSeparators(file).toStdString() +
           (QFileInfo::exists(file) ? "" : " (not there: the defaults apply)");
}

QString windowSettingsFile(const QString& programDir, const QString& userConfigDir)
{
    const QString file = settingsFile(windowProgramPath(programDir), userConfigDir);
    return QFileInfo::exists(file) ? file : QString();
}

// A missing window file is no error, and the empty path then stands for the defaults. A file named
// with --settings must be there and readable, or the command ends with exitFile.
int commandSettingsFile(const ParsedArgs& args, CliStreams& io, QString& path)
{
    if (!args.has("settings")) {
        path = windowSettingsFile(QCoreApplication::applicationDirPath(), userSettingsFolder());
        return exitOk;
    }
    path = QString::fromStdString(args.value("settings"));
    if (QFileInfo(path).isFile() && QFileInfo(path).isReadable())
        return exitOk;
    printError(io, "cannot read settings file '" + args.value("settings") + "'");
    return exitFile;
}

// The result has at least one entry and keeps empty items, so that applyPort gets to see them
// instead of a shorter list: "COM3,,COM5" gives three entries with an empty one in the middle, and
// an empty text gives one empty entry.
std::vector<std::string> splitPortList(const std::string& text)
{
    std::vector<std::string> ports;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');)
        ports.push_back(trimmed(item));
    if (!text.empty() && text.back() == ',')
        ports.push_back({});
    if (ports.empty())
        ports.push_back({});
    return ports;
}

// A refused empty port gets a message of its own, because it comes from a stray comma or an empty
// --port and there is no name to quote.
bool applyPort(const std::string& port, ComportSettings& settings, std::string& error)
{
    QString reason;
    if (applyPortName(QString::fromStdString(port), settings, reason))
        return true;
    error = port.empty() ? "--port needs a port name or a device path" : reason.toStdString();
    return false;
}

// Turns a port into a piece of a file name: the part after the last slash or backslash, with every
// character but ASCII letters, digits, dot, minus and underscore made an underscore. /dev/ttyUSB0
// gives ttyUSB0, and "my port" gives my_port.
std::string portLabel(const std::string& port)
{
    std::string label = port.substr(port.find_last_of("/\\") == std::string::npos ? 0 : port.find_last_of("/\\") + 1);
    for (char& c : label)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            c = '_';
    return label;
}

// --echo, --rts and --rts-delay into the settings; false with the error when a value is not one.
static bool applyLineOptions(const ParsedArgs& args, ComportSettings& settings, std::string& error)
{
    struct Choice {
        const char* text;
        int value;
    };
    // Leaves value alone and succeeds when the option is absent, so the settings keep what they
    // had. A word that matches no choice fails with all the choices named.
    const auto choose = [&](const char* option, std::initializer_list<Choice> choices, int& value) {
        if (!args.has(option))
            return true;
        std::string names;
        for (const Choice& c : choices) {
            if (args.value(option) == c.text) {
                value = c.value;
                return true;
            }
            names += (names.empty() ? "" : ", ") + std::string(c.text);
        }
        error = "'" + args.value(option) + "' is not a value of --" + option + ": " + names;
        return false;
    };
    int echo = static_cast<int>(settings.pacing.echo);
    int rts = static_cast<int>(settings.direction.rts);
    if (!choose("echo", {{"auto", int(EchoMode::automatic)}, {"on", int(EchoMode::always)}, {"off", int(EchoMode::never)}},
                echo) ||
        !choose("rts", {{"high", int(RtsDirection::rtsHigh)}, {"low", int(RtsDirection::rtsLow)}, {"off", int(RtsDirection::adapter)}},
                rts))
        return false;
    settings.pacing.echo = static_cast<EchoMode>(echo);
    settings.direction.rts = static_cast<RtsDirection>(rts);
    if (args.has("rts-delay")) {
        const std::string text = args.value("rts-delay");
        const auto comma = text.find(',');
        int before = 0;
        int after = 0;
        // BEFORE runs to the first comma and AFTER is the whole rest, so "2,5" is split into 2 and
        // 5. A single number without a comma is refused.
        if (comma == std::string::npos || !parseWholeNumber(text.substr(0, comma), before) ||
            !parseWholeNumber(text.substr(comma + 1), after) || before < 0 || after < 0 || before > maxRtsDelayMs ||
            after > maxRtsDelayMs) {
            error = "'" + text + "' is not a value of --rts-delay: BEFORE,AFTER in ms, 0 to " +
                    std::to_string(maxRtsDelayMs) + " each";
            return false;
        }
        settings.direction.delayBeforeMs = before;
        settings.direction.delayAfterMs = after;
    }
    return true;
}

int resolveLineSettings(const ParsedArgs& args, ComportSettings& settings, std::string& error)
{
    struct PacingOption {
        const char* name;
        int lowest, highest;
        int ExchangePacing::*field;
    };
    const PacingOption pacingOptions[] = {
        {"timeout", minResponseTimeoutMs, maxResponseTimeoutMs, &ExchangePacing::responseTimeoutMs},
        {"repetitions", 0, maxRepetitions, &ExchangePacing::repetitions},
        {"block", 1, maxBlockRegisters, &ExchangePacing::blockRegisters},
        {"gap", 0, maxRequestGapMs, &ExchangePacing::requestGapMs},
    };
    for (const PacingOption& option : pacingOptions) {
        if (!args.has(option.name))
            continue;
        int value = 0;
        if (!parseWholeNumber(args.value(option.name), value) || value < option.lowest || value > option.highest) {
            error = "'" + args.value(option.name) + "' is not a value of --" + option.name + ": " +
                    std::to_string(option.lowest) + " to " + std::to_string(option.highest);
            return exitUsage;
        }
        // Stored only after the range test, but fields set by earlier options stay set when a
        // later one fails, so settings must not be used after an error.
        settings.pacing.*option.field = value;
    }
    if (args.has("fast"))
        settings.pacing.fast = true;
    if (!applyLineOptions(args, settings, error))
        return exitUsage;
    if (args.has("baud")) {
        int baud = 0;
        const int index = parseWholeNumber(args.value("baud"), baud) ? baudIndexOf(baud) : -1;
        if (index < 0) {
            error = "'" + args.value("baud") + "' is not a speed: " + baudRatesText().toStdString();
            return exitUsage;
        }
        settings.baudIndex = index;
    }
    return exitOk;
}

// Layers the settings: the defaults or the settings file first, then the options on top. On
// success addresses has at least one entry, and settings carries the first port and the first
// address; planCommand copies it to make the settings of each line.
int resolveDeviceSettings(const ParsedArgs& args, const QString& settingsPath, ComportSettings& settings,
                          std::vector<int>& addresses, std::string& error)
{
    settings = settingsPath.isEmpty() ? ComportSettings() : readSettings(settingsPath);
    addresses = {settings.deviceAddress};

    if (args.has("port")) {
        // Every port of a list must be valid; the settings take the first.
        const std::vector<std::string> ports = splitPortList(args.value("port"));
        // Walks the list backwards so that the first port is applied last and stays in settings,
        // while every other port has been tried too. The test lowers k before the body runs, so
        // the unsigned index goes from size - 1 down to 0.
        for (std::size_t k = ports.size(); k-- > 0;) {
            if (!applyPort(ports[k], settings, error))
                return exitUsage;
        }
    }
    if (const int code = resolveLineSettings(args, settings, error); code != exitOk)
        return code;
    if (args.has("address") && !parseAddressList(args.value("address"), addresses, error))
        return exitUsage;
    // The settings' own terminal number matters only when --address does not replace it, so a bad
    // one is no error otherwise.
    if (!args.has("address") && !isTerminalAddress(settings.deviceAddress)) {
        error = settingsPath.toStdString() + ": terminal number " + std::to_string(settings.deviceAddress) +
                " is outside 1-255; give --address";
        return exitUsage;
    }
    settings.deviceAddress = addresses.front();
    return exitOk;
}

// ---- host ----

CliHost::CliHost(CliStreams& io, bool log) : io_(io), log_(log) {}

// The bar is drawn only when standard error is a terminal; otherwise progressShown_ stays false
// and the other progress methods print nothing, so redirected output holds no carriage returns.
void CliHost::showProgress(int position)
{
    progressShown_ = io_.errIsTerminal;
    progress_ = position;
    drawProgress();
}

void CliHost::setProgress(int position)
{
    progress_ = position;
    drawProgress();
}

void CliHost::hideProgress()
{
    // Wiped before the flag is dropped, because clearProgress does nothing once progressShown_ is
    // false.
    clearProgress();
    progressShown_ = false;
}

void CliHost::clearProgress()
{
    // 60 blanks cover the longest bar: the opening bracket, 40 cells, "] " and "100%" make 47
    // characters. A wider bar needs more blanks here.
    if (progressShown_)
        io_.err << "\r" << std::string(60, ' ') << "\r" << std::flush;
}

void CliHost::drawProgress()
{
    if (!progressShown_)
        return;
    constexpr int width = 40;
    // Clamped so that the counts below cannot go negative, which would become huge as std::size_t.
    // At 37 percent, 37 * 40 / 100 gives 14 filled cells and 26 dots.
    const int percent = std::clamp(progress_, 0, 100);
    const int filled = percent * width / 100;
    io_.err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(width - filled), '.') << "] " << percent << "%" << std::flush;
}

// Connects the signals of the engine, and of the check when there is one, to this host. The
// lambdas hold this, so the host must outlive engine and check; each connection ends with the
// object that sends.
void CliHost::follow(ExchangeEngine& engine, TerminalCheck* check)
{
    QObject::connect(&engine, &ExchangeEngine::logLine, &engine,
                     [this](const QString& line, LogColour colour) { appendLog(line, colour); });
    QObject::connect(&engine, &ExchangeEngine::progressChanged, &engine, [this](int position) {
        // progressHidden removes the bar, the first 0 of a run puts it up, and other values move
        // it. A value above 0 with no bar shown is remembered but draws nothing.
        if (position == progressHidden)
            hideProgress();
        else if (!progressShown_ && position == 0)
            showProgress(position);
        else
            setProgress(position);
    });
    if (check)
        QObject::connect(check, &TerminalCheck::logLine, check,
                         [this](const QString& line, LogColour colour) { appendLog(line, colour); });
}

// Takes no lock itself: printMessage locks for each line, and a std::mutex must not be locked
// twice by one thread.
void CliHost::tell(const std::vector<ExchangeNotice>& notices)
{
    for (const ExchangeNotice notice : notices)
        printMessage(noticeText(notice));
}

// An empty text means there is nothing to report. Each line of a longer one is printed by itself,
// so that every line gets the program's name and the prefix.
void CliHost::tellFailure(const ExchangeResult& run, const QString& text)
{
    if (text.isEmpty())
        return;
    for (const QString& line : text.split(u'\n'))
        printMessage(line);
    if (run.failure == ExchangeFailure::portNotOpened && !run.portError.isEmpty())
        printMessage(run.portError);  // the system's reason
}

void CliHost::printMessage(const QString& text)
{
    // outputLock is null when only one line runs; with several, it keeps the messages of different
    // threads from mixing.
    std::unique_lock<std::mutex> lock;
    if (outputLock)
        lock = std::unique_lock<std::mutex>(*outputLock);
    // The bar stands on the current line, so it is wiped first; it comes back with the next
    // progress value or log line, not here.
    clearProgress();
    io_.err << cliName << ": " << prefix << text.toStdString() << "\n";
    io_.err.flush();
}

void CliHost::appendLog(const QString& line, LogColour colour)
{
    if (!log_)
        return;
    std::unique_lock<std::mutex> lock;
    if (outputLock)
        lock = std::unique_lock<std::mutex>(*outputLock);
    clearProgress();
    // navy gives blue and every other colour red; the reset follows the text so that the colour
    // does not run into later output.
    const bool colours = io_.errIsTerminal && colour != LogColour::none;
    if (colours)
        io_.err << (colour == LogColour::navy ? "\033[34m" : "\033[31m");
    io_.err << line.toStdString();
    if (colours)
        io_.err << "\033[0m";
    io_.err << "\n" << std::flush;
    drawProgress();
}

// After the failure's message: the likely cause from the bytes heard (what the
// terminal refused the last try with, when it did).
static void tellCause(CliHost& host, const QString& diagnosis, int exceptionCode)
{
    if (host.logging())  // the log has it already
        return;
    if (!diagnosis.isEmpty())
        host.printMessage(diagnosis);
    else if (exceptionCode != 0)
        host.printMessage(QString::fromStdString(exceptionText(exceptionCode, host.job().settings.deviceAddress)));
}

// Runs one exchange to its end and tells its notices and failure. message is written only on
// failure. With heldSuccess, the notices that a read or write of all is done are not told but
// handed back, so the caller can tell them after saving the file; after a failure heldSuccess is
// left as it was.
ExchangeFailure runExchange(CliHost& host, ExchangeMode mode, std::string& message, ExchangeResult& result,
                            std::vector<ExchangeNotice>* heldSuccess)
{
    ExchangeEngine engine;
    host.follow(engine);
    QEventLoop loop;
    bool finished = false;
    engine.start(mode, host.job(), host.image, [&](const ExchangeResult& run) {
        result = run;
        finished = true;
        loop.quit();
    });
    // If start calls back before it returns, quit has been spent on a loop not yet running, and
    // exec would then wait for ever.
    if (!finished)
        loop.exec();
    std::vector<ExchangeNotice> told = result.notices;
    if (heldSuccess && result.success()) {
        // stable_partition moves the two done notices to the back and keeps the order on both
        // sides, so the tail can be handed over and cut off in one piece.
        const auto success = std::stable_partition(told.begin(), told.end(), [](ExchangeNotice notice) {
            return notice != ExchangeNotice::readAllDone && notice != ExchangeNotice::writeAllDone;
        });
        heldSuccess->assign(success, told.end());
        told.erase(success, told.end());
    }
    host.tell(told);
    host.tellFailure(result, failureMessage(result));
    if (result.failure == ExchangeFailure::portNotOpened) {  // it did not start
        message = portNotOpenedMessage;
        return result.failure;
    }
    if (!result.success()) {
        message = result.failureText.toStdString();
        if (result.failure == ExchangeFailure::badAddress)  // it did not start
            return result.failure;
        tellCause(host, result.diagnosis, result.refusal());
        if (mode == emWriteAll && !host.logging())  // the log has it already
            host.printMessage(writtenBlocksText(result.blocksTransferred, result.blocksInTransfer, result.blockInFlight));
    }
    return result.failure;
}

// Like runExchange, but for a TerminalCheck, which is given the engine to work with. host.image is
// the configuration compared or written, and checks counts only for a write.
CheckResult runCheck(CliHost& host, bool compare, const WriteChecks& checks)
{
    TerminalCheck check;
    ExchangeEngine checked;
    check.setEngine(&checked);
    host.follow(checked, &check);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&check, &TerminalCheck::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    if (compare)
        check.compare(host.job(), host.image);
    else
        check.writeAll(host.job(), host.image, checks);
    if (!finished)
        loop.exec();
    CheckResult result = check.lastResult();
    host.tell(result.notices);
    host.tellFailure(result.failedRun, failureMessage(result));
    if (result.writeBroke() && !host.logging())  // the log has it already
        host.printMessage(writtenBlocksText(result.blocksWritten, result.blocksTotal, result.blockInFlight));
    tellCause(host, result.failedRun.diagnosis, result.failedRun.refusal());
    return result;
}

// ---- what the terminal holds ----

namespace {

// What a compare or a checked write found, as lines; result gets the batch table's entry.
void reportCheck(CliStreams& io, CliHost& host, const CheckResult& check, bool verify, bool verifyWrite,
                 bool batch, const std::string& file, TerminalResult& result)
{
    const std::string terminalPrint = fingerprintText(check.terminal);
    const std::string filePrint = fingerprintText(check.document);
    const std::size_t count = check.differences.size();
    const std::string differ = std::to_string(count) + (count == 1 ? " element differs" : " elements differ");
    if (!check.backupFile.isEmpty())
        host.printMessage(QStringLiteral("backup of terminal %1: %2").arg(check.address).arg(check.backupFile));

    // Code and message of a run that did not get through. verify has its own code, exitNoTerminal,
    // because there exitFailure means that the terminal was read and differs; verifyTable counts
    // by this.
    const auto failed = [&] {
        result.code = check.outcome == CheckOutcome::backupFailed ? exitFile : verify ? exitNoTerminal : exitFailure;
        result.message = check.failedRun.failure == ExchangeFailure::portNotOpened
                             ? std::string(portNotOpenedMessage)
                             : check.failureText().toStdString();
    };
    const auto restoreHint = [&](const std::string& lead) {
        if (!check.backupFile.isEmpty())
            host.printMessage(QString::fromStdString(lead + restoreCommand(host.settings, check.backupFile, verifyWrite)));
    };
    const std::string keptHint = "the terminal's old program is kept in " + check.backupFile.toStdString() +
                                 "; to write it back: ";
    // verified, written and restored reach the common end, which marks success; each other case
    // sets its own result and returns.
    switch (check.outcome) {
    case CheckOutcome::readFailed:
        failed();
        return;
    case CheckOutcome::backupFailed:  // the engine's failures have been told by the engine
        failed();
        host.printMessage(check.failureText() + QStringLiteral("; nothing written"));
        return;
    case CheckOutcome::verifyFailed:
        failed();
        host.printMessage(QStringLiteral("the write completed (%1 of %2 blocks); reading it back failed, "
                                         "so the terminal's program is not verified")
                              .arg(check.blocksWritten)
                              .arg(check.blocksTotal));
        restoreHint(keptHint);
        return;
    case CheckOutcome::writeFailed:
    case CheckOutcome::lineLost:
        failed();
        restoreHint(keptHint);
        return;
    case CheckOutcome::same:
    case CheckOutcome::differs:
        result.fingerprint = terminalPrint;
        result.ok = check.outcome == CheckOutcome::same;
        result.code = result.ok ? exitOk : exitFailure;
        result.message = result.ok ? "identical" : differ;
        // In a batch the table takes the place of the differences and of this message, so standard
        // output holds just the table.
        if (!batch) {
            io.out << diffText(check.document, check.terminal);
            host.printMessage(QString::fromStdString(
                result.ok ? "terminal " + std::to_string(check.address) + " holds " + file + " (" + filePrint + ")"
                          : "terminal " + std::to_string(check.address) + " (" + terminalPrint + ") differs from " +
                                file + " (" + filePrint + "): " + differ));
        }
        return;
    case CheckOutcome::alreadyHeld:
        host.printMessage(QString::fromStdString("terminal " + std::to_string(check.address) + " already holds " +
                                                 file + " (" + filePrint + "): nothing written"));
        // code keeps its initial exitOk: a terminal that needed no write is a success.
        result.ok = true;
        result.message = "already held";
        return;
    case CheckOutcome::verifyDiffers:
        io.out << diffText(check.document, check.terminal);
        // The terminal was written and read back but holds something else. The differing elements
        // go into the message, so a batch table names them too.
        result.code = exitFailure;
        result.message = "verification failed: " + differ + ": " + cliElementNames(check.differences);
        host.printMessage(QString::fromStdString(result.message));
        restoreHint("to write the old program back: ");
        return;
    case CheckOutcome::verified:
        host.printMessage(QString::fromStdString("verified: terminal " + std::to_string(check.address) +
                                                 " holds " + file + " (" + filePrint + ")"));
        break;
    case CheckOutcome::written:
    case CheckOutcome::restored:
        break;
    }
    result.ok = true;
    result.message = "ok";
}

// verify: the batch table and summary; the exit code.
int verifyTable(CliStreams& io, const std::vector<TerminalResult>& results, bool batch, bool severalLines)
{
    int identical = 0;
    int different = 0;
    int failed = 0;
    for (const TerminalResult& r : results) {
        if (r.code == exitOk)
            ++identical;
        else if (r.code == exitFailure)
            ++different;
        else
            ++failed;
    }
    if (batch) {
        io.out << (severalLines ? "port\t" : "") << "address\tresult\tfingerprint\n";
        for (const TerminalResult& r : results)
            io.out << (severalLines ? r.port + "\t" : std::string()) << r.address << "\t" << r.message << "\t"
                   << (r.fingerprint.empty() ? "-" : r.fingerprint) << "\n";
        io.out << identical << " identical, " << different << " different, " << failed << " not read\n";
    }
    io.out.flush();
    // A terminal that could not be read outweighs a difference: with 5 identical, 1 different and
    // 1 not read, the code is exitNoTerminal.
    return failed > 0 ? exitNoTerminal : different > 0 ? exitFailure : exitOk;
}

}  // namespace

// ---- the commands ----

namespace {

// What a device command does, worked out from its arguments before anything is sent.
struct DevicePlan {
    ExchangeMode mode = emIdle;
    bool verify = false;   // the command verify
    bool checked = false;  // a compare or a Write all with checks
    WriteChecks checks;
    int tab = 0;  // the element of a selected transfer or a command
    int row = 0;
    std::vector<int> addresses;
    std::vector<std::string> ports;       // as given ("" for the settings' own)
    std::vector<ComportSettings> lines;   // one per port
    std::string pattern;                  // -o
    ConfigImage source;                   // what is written or verified
    // Sized once by prepareFiles and not resized while the lines run, as their threads write into
    // their own entries.
    std::vector<TerminalResult> results;  // line by line, address by address
    std::vector<ConfigImage> images;
    QStringList journals;                 // where each write is journaled

    // verify also runs as emReadAll but saves no file, so it does not count as a read.
    bool reads() const { return !verify && (mode == emReadAll || mode == emReadSelected); }
    bool severalLines() const { return lines.size() > 1; }
    bool batch() const { return addresses.size() > 1 || severalLines(); }
};

// KIND N of a selected transfer, Start or Stop; exitOk or the usage error's code.
int readElement(const ParsedArgs& args, CliStreams& io, DevicePlan& plan)
{
    // Needs at least two arguments: the kind, then the number. The row kept in the plan is the
    // number less one, so "timer 3" gives row 2.
    const std::string& command = args.command;
    plan.tab = kindFromName(args.arguments[0]);
    if (plan.tab < 0)
        return usageError(io, command, "'" + args.arguments[0] + "' is not a kind: input, output, timer or counter");
    int number = 0;
    if (!parseWholeNumber(args.arguments[1], number) || number < 1 || number > rowCount(plan.tab))
        return usageError(io, command,
                          "'" + args.arguments[1] + "' is not " + (plan.tab == ekInput || plan.tab == ekOutput ? "an " : "a ") +
                              kindName(plan.tab) + " number: 1 to " +
                              std::to_string(rowCount(plan.tab)));
    plan.row = number - 1;
    return exitOk;
}

// The settings, the terminals, the element, the checks and the lines of a batch.
int planCommand(const ParsedArgs& args, CliStreams& io, DevicePlan& plan)
{
    const std::string& command = args.command;
    plan.mode = modeOf(command);
    // Settings: --settings, else the window's file when present, else the defaults.
    QString settingsPath;
    if (const int code = commandSettingsFile(args, io, settingsPath); code != exitOk)
        return code;
    if (args.has("log"))
        io.err << cliName << ": settings file "
               << (settingsPath.isEmpty() ? std::string("none, the defaults") : "'" + settingsPath.toStdString() + "'")
               << "\n";
    ComportSettings settings;
    std::string error;
    if (const int code = resolveDeviceSettings(args, settingsPath, settings, plan.addresses, error); code != exitOk)
        return usageError(io, command, error);
    const ExchangeMode mode = plan.mode;
    if (mode == emReadSelected || mode == emWriteSelected || mode == emStart || mode == emStop)
        if (const int code = readElement(args, io, plan); code != exitOk)
            return code;

    plan.verify = command == "verify";
    plan.checks.verify = args.has("verify");
    plan.checks.backup = args.has("backup");
    if (plan.checks.backup) {
        plan.checks.backupFolder = QString::fromStdString(args.value("backup"));
        if (plan.checks.backupFolder.isEmpty())
            return usageError(io, command, "--backup needs a folder");
    }
    // Decides in runTerminal between runCheck and a plain runExchange.
    plan.checked = plan.verify || plan.checks.verify || plan.checks.backup;

    // The lines of a batch: every port of --port, each with all the addresses.
    plan.ports = args.has("port") ? splitPortList(args.value("port")) : std::vector<std::string>{""};
    for (const std::string& port : plan.ports) {
        ComportSettings line = settings;
        // The single empty entry of a command without --port keeps the settings' own port.
        if (!port.empty() && !applyPort(port, line, error))
            return usageError(io, command, error);
        plan.lines.push_back(line);
    }
    plan.pattern = args.value("output");
    if (plan.reads()) {
        if (plan.pattern.empty())
            return usageError(io, command, "-o needs a file name");
        // Without the placeholder every terminal of the batch would be saved to the same file,
        // each save replacing the last.
        if (plan.addresses.size() > 1 && plan.pattern.find(addressPlaceholder) == std::string::npos)
            return usageError(io, command,
                              "a batch needs {address} in the file name of -o, such as 'plant-{address}.vkf'");
        if (plan.severalLines() && plan.pattern.find(portPlaceholder) == std::string::npos)
            return usageError(io, command,
                              "several ports need {port} in the file name of -o, such as 'plant-{port}-{address}.vkf'");
    }
    return exitOk;
}

// Files are read and checked before anything is sent: the file written or verified,
// and each target of a read (its folder, whether the save would be refused).
int prepareFiles(const ParsedArgs& args, CliStreams& io, DevicePlan& plan)
{
    const std::size_t count = plan.lines.size() * plan.addresses.size();
    plan.results.resize(count);
    plan.images.resize(count);
    if (plan.mode == emWriteAll || plan.mode == emWriteSelected || plan.verify) {
        if (!loadForCommand(args.arguments.back(), plan.source, io))
            return exitFile;
    }
    for (std::size_t k = 0; k < count; ++k) {
        TerminalResult& result = plan.results[k];
        result.line = k / plan.addresses.size();
        result.port = plan.ports[result.line];
        result.address = plan.addresses[k % plan.addresses.size()];
        plan.images[k] = plan.source;
        if (!plan.reads())
            continue;
        // The pattern plant-{port}-{address}.vkf gives plant-ttyUSB0-5.vkf for terminal 5 on
        // /dev/ttyUSB0.
        result.file = replaceAll(replaceAll(plan.pattern, addressPlaceholder, std::to_string(result.address)),
                                 portPlaceholder, portLabel(result.port));
        const QFileInfo target(QString::fromStdString(result.file));
        if (!target.absoluteDir().exists()) {
            printError(io, "cannot write '" + result.file + "': no such folder");
            return exitFile;
        }
        // What the save would refuse is refused before the terminal is read, with the system's reason.
        if (const std::error_code refusal = checkWritable(pathFromUtf8(result.file))) {
            printError(io, "cannot write '" + result.file + "': " + refusal.message());
            return exitFile;
        }
        // read-selected fetches a single element, so the rest of an existing file is loaded first
        // and saved back with it; without a file the rest stays zero.
        if (plan.mode == emReadSelected && target.exists() && !loadForCommand(result.file, plan.images[k], io))
            return exitFile;  // updated in place: an existing file must be readable
    }
    return exitOk;
}

// Write all of an all-zero configuration: asked on a terminal, refused without --yes elsewhere.
int confirmEmptyWrite(const ParsedArgs& args, CliStreams& io, const DevicePlan& plan)
{
    if (plan.mode != emWriteAll || !(plan.source == ConfigImage()) || args.has("yes"))
        return exitOk;
    // Without a terminal nobody is there to answer, and a line from a pipe could be taken for the
    // answer.
    if (!io.inIsTerminal) {
        printError(io, emptyWriteQuestion().toStdString() + " The configuration is all zero: give --yes to write it.");
        return exitUsage;
    }
    io.err << emptyWriteQuestion().toStdString() << " [y/N] " << std::flush;
    std::string answer;
    // At the end of input answer stays empty, which isYes takes as no.
    std::getline(io.in, answer);
    if (!isYes(answer)) {
        printError(io, "nothing written");
        return exitFailure;
    }
    return exitOk;
}

// Appends a write's entry to the journals; false (and said) when one could not take it.
bool journalWrite(CliHost& host, const QStringList& journals, const JournalEntry& entry)
{
    QString error;
    // No journals means that the operation is not journaled, which counts as success.
    if (journals.isEmpty() || appendJournal(journals, entry, error))
        return true;
    host.printMessage(QStringLiteral("the write is not in the journal: ") + error);
    return false;
}

// One terminal of a line: its run (or check), and for a read the file saved.
// Returns whether the port could not be opened.
bool runTerminal(const ParsedArgs& args, CliStreams& lineIo, DevicePlan& plan, std::size_t k, std::mutex* outputLock)
{
    // Only slot k of the plan is written, so lines in other threads can run beside this one.
    TerminalResult& result = plan.results[k];
    CliHost host(lineIo, args.has("log"));
    host.image = plan.images[k];
    host.settings = plan.lines[result.line];
    host.settings.deviceAddress = result.address;
    host.tab = plan.tab;
    host.row = plan.row;
    host.prefix = !plan.batch()          ? ""
                  : plan.severalLines() ? result.port + " terminal " + std::to_string(result.address) + ": "
                                        : "terminal " + std::to_string(result.address) + ": ";
    host.outputLock = outputLock;
    result.tried = true;
    // The file written, for the journal (the last argument of a write; reset has none).
    const QString file =
        args.arguments.empty() ? QString() : QFileInfo(QString::fromStdString(args.arguments.back())).absoluteFilePath();
    if (plan.checked) {
        const CheckResult check = runCheck(host, plan.verify, plan.checks);
        reportCheck(lineIo, host, check, plan.verify, plan.checks.verify, plan.batch(), args.arguments.back(), result);
        // Called whatever the outcome, so a write that failed is passed to the journal as well.
        result.journalFailed = !journalWrite(host, plan.journals, journalEntryOf(check, host.settings, file));
        return check.failedRun.failure == ExchangeFailure::portNotOpened;
    }
    std::string message;
    ExchangeResult run;
    std::vector<ExchangeNotice> success;  // of a read: told once its file is saved
    const ExchangeFailure failure = runExchange(host, plan.mode, message, run, plan.reads() ? &success : nullptr);
    result.journalFailed = !journalWrite(host, plan.journals, journalEntryOf(run, host.settings, file, plan.source));
    if (failure != ExchangeFailure::none) {
        result.code = exitFailure;
        result.message = message;
        return failure == ExchangeFailure::portNotOpened;
    }
    if (plan.reads()) {
        std::string saveError;
        // The read itself worked; if the save fails, the held notices are not told and the file's
        // error takes their place.
        if (!saveImageFile(result.file, host.image, saveError)) {
            host.printMessage(QString::fromStdString(saveError));
            result.code = exitFile;
            result.message = saveError;
            return false;
        }
        host.tell(success);
    }
    result.ok = true;
    result.message = "ok";
    return false;
}

// Every line: its terminals one after the other (a port that cannot be opened ends
// the line); several lines at once, one engine each in a thread of its own.
void runLines(const ParsedArgs& args, CliStreams& io, DevicePlan& plan)
{
    std::mutex outputLock;
    auto runLine = [&](std::size_t line) {
        bool portFailed = false;
        const std::size_t perLine = plan.addresses.size();
        for (std::size_t k = line * perLine; k < (line + 1) * perLine; ++k) {
            // Once the port has refused to open, the remaining addresses of this line get an entry
            // without a try; other lines go on.
            if (portFailed) {
                plan.results[k].message = std::string("not tried: ") + portNotOpenedMessage;
                plan.results[k].code = plan.verify ? exitNoTerminal : exitFailure;
                continue;
            }
            // Several threads would draw over one another's bar, so errIsTerminal is false for
            // them, which also turns off the log's colours.
            CliStreams lineIo{io.out, io.err, io.in, io.inIsTerminal, io.errIsTerminal && !plan.severalLines()};
            portFailed = runTerminal(args, lineIo, plan, k, plan.severalLines() ? &outputLock : nullptr);
        }
    };
    if (!plan.severalLines()) {
        runLine(0);
        return;
    }
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t line = 0; line < plan.lines.size(); ++line) {
        // runLine captures locals by reference, so every thread is waited for before this function
        // returns. Host, engine and event loop are made inside the thread, so their events are
        // handled there.
        threads.emplace_back(QThread::create(runLine, line));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
}

// The summary of a batch, a line per terminal.
void printBatchTable(CliStreams& io, const DevicePlan& plan)
{
    const bool severalLines = plan.severalLines();
    io.out << (severalLines ? "port\t" : "") << "address\tresult"
           << (plan.mode == emReadAll || plan.mode == emReadSelected ? "\tfile" : "") << "\n";
    for (const TerminalResult& result : plan.results) {
        if (severalLines)
            io.out << result.port << "\t";
        io.out << result.address << "\t" << result.message;
        if (!result.file.empty())
            io.out << "\t" << (result.ok ? result.file : "-");
        io.out << "\n";
    }
    io.out.flush();
}

}  // namespace

// Works out the journals and tests them before anything is sent, so a write that could not be
// recorded is refused in time. An operation without a journal name leaves journals empty, and
// journalWrite then does nothing.
int prepareJournal(const ParsedArgs& args, CliStreams& io, ExchangeMode mode, QStringList& journals,
                   const QString& plantPath)
{
    journals.clear();
    if (journalOperation(mode).isEmpty())
        return exitOk;
    journals << defaultJournalPath();
    if (!plantPath.isEmpty())
        journals << plantJournalPath(plantPath);
    const QString problem = journalProblems(journals);
    if (problem.isEmpty())
        return exitOk;
    // journals stays filled with --force: each write still tries to append, and a failure there
    // still ends in exitFile.
    if (args.has("force")) {
        printError(io, "the journal of writes cannot be written: " + problem.toStdString() + "; writing all the same (--force)");
        return exitOk;
    }
    printError(io, "the journal of writes cannot be written: " + problem.toStdString() +
                       "; nothing written (--force writes without it)");
    return exitFile;
}

// The order matters: the source must be loaded before confirmEmptyWrite can see whether it is all
// zero, and the journal is tested last, after the user has agreed and just before the lines start.
int runDeviceCommand(const ParsedArgs& args, CliStreams& io)
{
    DevicePlan plan;
    if (const int code = planCommand(args, io, plan); code != exitOk)
        return code;
    if (const int code = prepareFiles(args, io, plan); code != exitOk)
        return code;
    if (const int code = confirmEmptyWrite(args, io, plan); code != exitOk)
        return code;
    if (const int code = prepareJournal(args, io, plan.mode, plan.journals); code != exitOk)
        return code;
    runLines(args, io, plan);

    if (plan.verify)
        return verifyTable(io, plan.results, plan.batch(), plan.severalLines());
    if (plan.batch())
        printBatchTable(io, plan);
    const auto& results = plan.results;
    const bool fileFailed = std::any_of(results.begin(), results.end(),
                                        [](const TerminalResult& r) { return r.code == exitFile || r.journalFailed; });
    const bool deviceFailed = std::any_of(results.begin(), results.end(),
                                          [](const TerminalResult& r) { return r.code == exitFailure; });
    // A file or journal failure outweighs a failed terminal when both occur in one batch.
    return fileFailed ? exitFile : deviceFailed ? exitFailure : exitOk;
}
