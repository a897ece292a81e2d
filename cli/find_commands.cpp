/*
 * Lists the system's serial ports, and drives two asynchronous searches on a line: a probe of why
 * one terminal fails and a scan over speeds and numbers. Both searches first build their port
 * settings from the settings file and the options, then start an object that reports by signals
 * while a local event loop waits for its finished signal. Results go to standard output as
 * tab-separated text or JSON; progress, logs and errors go to standard error, so the output can be
 * piped. The exit code tells whether a terminal answered.
 */
#include "cli/find_commands.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <sstream>

#include "cli/device_commands.h"
#include "cli/offline_commands.h"
#include "link/line_probe.h"
#include "link/terminal_scan.h"

namespace {

// Keeps a column from being blank, so that a row splits into the same number of fields whatever
// the port reports.
std::string orDash(const QString& text)
{
    return text.trimmed().isEmpty() ? std::string("-") : text.trimmed().toStdString();
}

// Returns exitUsage itself, so a caller can report and leave in one statement.
int usageError(CliStreams& io, const std::string& command, const std::string& message)
{
    printError(io, message);
    io.err << usageLine(command) << "\n";
    return exitUsage;
}

}  // namespace

std::string portsText(const QList<SystemPort>& ports)
{
    std::ostringstream text;
    for (const SystemPort& port : ports) {
        QStringList about;
        // Blank parts are dropped before joining, so a port with only a description and a serial
        // number gives "description, serial" with no empty item between.
        for (const QString& part : {port.description, port.manufacturer, port.serialNumber})
            if (!part.trimmed().isEmpty())
                about << part.trimmed();
        // The device column is the preferred path, while the JSON gives device and stableDevice
        // apart. A negative latency means unknown and prints "-"; 0 is a real value and prints "0
        // ms".
        text << port.name.toStdString() << "\t" << port.preferredDevice().toStdString() << "\t"
             << orDash(about.join(QStringLiteral(", "))) << "\t" << orDash(port.usbIds()) << "\t"
             << (port.latencyMs < 0 ? std::string("-") : std::to_string(port.latencyMs) + " ms") << "\n";
    }
    return text.str();
}

std::string portsJson(const QList<SystemPort>& ports)
{
    QJsonArray list;
    for (const SystemPort& port : ports) {
        QJsonObject o;
        o[QStringLiteral("name")] = port.name;
        o[QStringLiteral("device")] = port.device;
        // Values that are not known become null and the key stays, so each port object has the
        // same keys. For the ids and the latency only a negative number counts as unknown.
        o[QStringLiteral("stableDevice")] = port.stableDevice.isEmpty() ? QJsonValue() : QJsonValue(port.stableDevice);
        o[QStringLiteral("description")] = port.description;
        o[QStringLiteral("manufacturer")] = port.manufacturer;
        o[QStringLiteral("serialNumber")] = port.serialNumber;
        o[QStringLiteral("vendorId")] = port.vendorId < 0 ? QJsonValue() : QJsonValue(port.vendorId);
        o[QStringLiteral("productId")] = port.productId < 0 ? QJsonValue() : QJsonValue(port.productId);
        o[QStringLiteral("latencyMs")] = port.latencyMs < 0 ? QJsonValue() : QJsonValue(port.latencyMs);
        list.append(o);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented).toStdString();
}

// Repeats are dropped and the first position is kept: "9600,19200,9600" gives 9600, 19200. On
// failure bauds may already hold the items before the bad one, so use it only when the result is
// true.
bool parseBaudList(const std::string& text, std::vector<int>& bauds, std::string& error)
{
    bauds.clear();
    // The message is set up front so that each early return below carries it; the successful ways
    // out clear it.
    error = "'" + text + "' is not a list of speeds from 4800, 9600, 19200, 38400, 57600, 115200, or all";
    if (text == "all") {
        bauds.assign(baudRates.begin(), baudRates.end());
        error.clear();
        return true;
    }
    // getline yields no empty item after a final comma, so "9600," would pass as 9600 without this
    // test.
    if (text.empty() || text.back() == ',')
        return false;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) {
        int baud = 0;
        if (!parseWholeNumber(item, baud) || std::find(baudRates.begin(), baudRates.end(), baud) == baudRates.end())
            return false;
        if (std::find(bauds.begin(), bauds.end(), baud) == bauds.end())
            bauds.push_back(baud);
    }
    error.clear();
    return !bauds.empty();
}

// A system without ports is no failure: the text is then empty, the JSON an empty array, and the
// code exitOk.
int runPorts(const ParsedArgs& args, CliStreams& io)
{
    const QList<SystemPort> ports = systemPorts();
    io.out << (args.has("json") ? portsJson(ports) : portsText(ports));
    io.out.flush();
    return exitOk;
}

int runDiagnose(const ParsedArgs& args, CliStreams& io)
{
    QString settingsPath;
    // commandSettingsFile has already printed its message, so only the code is passed on.
    if (const int code = commandSettingsFile(args, io, settingsPath); code != exitOk)
        return code;
    ComportSettings settings;
    std::vector<int> addresses;
    std::string error;
    if (resolveDeviceSettings(args, settingsPath, settings, addresses, error) != exitOk)
        return usageError(io, args.command, error);
    // The option accepts lists such as "1-8", but a probe works on a single terminal.
    if (addresses.size() != 1)
        return usageError(io, args.command, "diagnose takes one terminal number");

    LineProbe probe;
    CliHost host(io, args.has("log"));
    // Connected before start(), so that the log and progress show from the first exchange.
    host.follow(probe.engine());
    QEventLoop loop;
    ProbeVerdict verdict;
    bool finished = false;  // a port that does not open ends the probe inside start()
    QObject::connect(&probe, &LineProbe::finished, &loop, [&](const ProbeVerdict& v) {
        verdict = v;
        finished = true;
        loop.quit();
    });
    probe.start(settings);
    // quit() has no effect on a loop that is not yet running, so entering exec() after finished
    // has already come would wait forever.
    if (!finished)
        loop.exec();
    // The progress bar shares the terminal with the output, so it is removed before the result is
    // printed.
    host.clearProgress();

    if (args.has("json")) {
        QJsonArray tries;
        for (const ProbeStep& step : verdict.steps)
            tries.append(QJsonObject{{QStringLiteral("baud"), step.baud},
                                     {QStringLiteral("address"), step.address},
                                     {QStringLiteral("answered"), step.answered},
                                     {QStringLiteral("result"), step.result}});
        // A baud or address of 0 in the verdict means none was found and becomes null; the tries
        // keep their numbers as they are.
        const QJsonObject o{{QStringLiteral("verdict"), verdict.text},
                            {QStringLiteral("answered"), verdict.answered},
                            {QStringLiteral("baud"), verdict.baud ? QJsonValue(verdict.baud) : QJsonValue()},
                            {QStringLiteral("address"), verdict.address ? QJsonValue(verdict.address) : QJsonValue()},
                            {QStringLiteral("tries"), tries}};
        io.out << QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
    } else {
        io.out << "speed\tnumber\tresult\n";
        for (const ProbeStep& step : verdict.steps)
            io.out << step.baud << "\t" << step.address << "\t" << step.result.toStdString() << "\n";
        io.out << verdict.text.toStdString() << "\n";
    }
    io.out.flush();
    return verdict.answered ? exitOk : exitFailure;
}

int runScan(const ParsedArgs& args, CliStreams& io)
{
    QString settingsPath;
    if (const int code = commandSettingsFile(args, io, settingsPath); code != exitOk)
        return code;
    // The port as the other device commands take it; speeds and numbers are the scan's own.
    ParsedArgs portOnly;
    // Only the port is handed on, because resolveDeviceSettings reads --baud and --address too,
    // and the scan gives these its own meaning: lists, or "all".
    portOnly.command = args.command;
    if (args.has("port"))
        portOnly.options["port"] = args.value("port");
    // A fixed number in place of the user's list; the parsed result lands in ignored and the
    // scan's numbers are read below.
    portOnly.options["address"] = "1";
    ComportSettings settings;
    std::vector<int> ignored;
    std::string error;
    if (resolveDeviceSettings(portOnly, settingsPath, settings, ignored, error) != exitOk)
        return usageError(io, args.command, error);

    ScanOptions options;
    options.port = settings;
    // Without options the scan covers the whole speed table and numbers 1 to 247; 248 to 255 are
    // tried only when --address names them.
    if (!parseBaudList(args.value("baud", "all"), options.bauds, error))
        return usageError(io, args.command, error);
    if (!parseAddressList(args.value("address", "1-247"), options.addresses, error))
        return usageError(io, args.command, error);
    // Without --wait, waitMs keeps the default of ScanOptions. Both limits are allowed: 1 and
    // 10000 pass, 0 and 10001 are refused.
    if (args.has("wait") && (!parseWholeNumber(args.value("wait"), options.waitMs) || options.waitMs < 1 ||
                             options.waitMs > 10000))
        return usageError(io, args.command, "'" + args.value("wait") + "' is not a wait of 1 to 10000 ms");

    const bool log = args.has("log");
    bool progressShown = false;
    // Overwrites the progress text with 60 blanks and returns to the line's start. "115200 baud:
    // 247/247" takes 20 characters, so the width leaves room. Does nothing when no progress is
    // shown, which keeps control characters out of a redirected log.
    auto clearProgress = [&] {
        if (progressShown)
            io.err << "\r" << std::string(60, ' ') << "\r" << std::flush;
        progressShown = false;
    };
    int currentBaud = 0;
    const bool json = args.has("json");  // the whole list at the end
    // The heading is left out for JSON, so that standard output holds a single valid document.
    if (!json) {
        io.out << "speed\tnumber\tanswer\n";
        io.out.flush();
    }

    TerminalScan scan;
    QEventLoop loop;
    // The progress signal carries only counts, so the speed is remembered here for its text.
    QObject::connect(&scan, &TerminalScan::speedStarted, &loop, [&](int baud) { currentBaud = baud; });
    // A hit is printed and flushed as it arrives, so a reader on a pipe sees it during a long
    // scan.
    QObject::connect(&scan, &TerminalScan::found, &loop, [&](const ScanHit& hit) {
        if (json)
            return;
        clearProgress();
        io.out << hit.baud << "\t" << hit.address << "\t" << hit.answerText().toStdString() << "\n";
        io.out.flush();
    });
    QObject::connect(&scan, &TerminalScan::traffic, &loop, [&](const QString& line) {
        if (!log)
            return;
        clearProgress();
        io.err << line.toStdString() << "\n" << std::flush;
    });
    // Each update returns to the line's start and writes over the last one, which works only on a
    // terminal.
    QObject::connect(&scan, &TerminalScan::progress, &loop, [&](int done, int total) {
        if (!io.errIsTerminal)
            return;
        io.err << "\r" << currentBaud << " baud: " << done << "/" << total << std::flush;
        progressShown = true;
    });
    QObject::connect(&scan, &TerminalScan::finished, &loop, [&] { loop.quit(); });
    scan.start(options);
    loop.exec();
    clearProgress();
    // Printed before the checks for failure, so the hits gathered up to an error are still given,
    // and a scan without hits still yields JSON.
    if (json) {
        io.out << scanHitsJson(scan.hits()).toStdString();
        io.out.flush();
    }

    // Tested before the hits: a scan that ended with an error returns exitFailure even if some
    // terminals had answered.
    if (!scan.error().isEmpty()) {
        printError(io, scan.error().toStdString());
        return exitFailure;
    }
    if (scan.hits().isEmpty()) {
        printError(io, "no terminal answered");
        return exitFailure;
    }
    return exitOk;
}
