/*
 * Parses the arguments once, answers usage errors, help and version directly, then compares the
 * command name in two groups. A command of the first group returns at once; the rest go through
 * runCommand, with an optional frame capture around it. The capture tap is set before the command
 * starts and taken off before the recorded frames are saved.
 */
#include "cli/cli_app.h"

#include <iostream>

#include "cli/command_line.h"
#include "cli/device_commands.h"
#include "cli/find_commands.h"
#include "cli/offline_commands.h"
#include "cli/plant_commands.h"
#include "cli/program_commands.h"
#include "files/file_save.h"
#include "link/file_path.h"
#include "link/frame_capture.h"

namespace {

// The commands that may talk to a terminal (and so leave a capture).
int runCommand(const ParsedArgs& command, CliStreams& io)
{
    if (command.command == "scan")
        return runScan(command, io);
    if (command.command == "diagnose")
        return runDiagnose(command, io);
    if (command.command == "plant")
        return runPlant(command, io);
    if (command.command == "journal")
        return runJournal(command, io);
    // Takes whatever name is left, so a command added to the command table without its own branch,
    // here or in runCli, ends up in runDeviceCommand.
    return runDeviceCommand(command, io);
}

}  // namespace

int runCli(const std::vector<std::string>& args, CliStreams& io)
{
    const ParseResult parsed = parseCommandLine(args);
    if (!parsed.ok) {
        printError(io, parsed.error);
        // The command recognised before the error selects its own synopsis; with none, the text is
        // the tool's general usage.
        io.err << usageLine(parsed.args.command) << "\n";
        return exitUsage;
    }
    const ParsedArgs& command = parsed.args;
    // Tested before version, so "--help --version" prints the help.
    if (command.help) {
        io.out << (command.command.empty() ? toolHelp() : commandHelp(command.command));
        if (command.command.empty())
            io.out << "\nSettings file: " << settingsFileText() << "\n";
        return exitOk;
    }
    if (command.version) {
        io.out << cliVersion << "\n";
        return exitOk;
    }
    if (command.command == "show")
        return runShow(command, io);
    if (command.command == "fingerprint")
        return runFingerprint(command, io);
    if (command.command == "diff")
        return runDiff(command, io);
    if (command.command == "export")
        return runExport(command, io);
    if (command.command == "import")
        return runImport(command, io);
    if (command.command == "xref")
        return runXref(command, io);
    if (command.command == "check")
        return runCheck(command, io);
    if (command.command == "passport")
        return runPassport(command, io);
    if (command.command == "ports")
        return runPorts(command, io);
    // --capture: every frame of the command's exchanges, written when it ends.
    FrameRecorder recorder;
    const QString capture = QString::fromStdString(command.value("capture"));
    if (command.has("capture")) {
        if (capture.isEmpty()) {
            printError(io, "--capture needs a file name");
            return exitUsage;
        }
        // Refused before the terminal is asked, as any output.
        if (const std::error_code error = checkWritable(filePathOf(capture))) {
            printError(io, "cannot write the capture " + capture.toStdString() + ": " + error.message());
            return exitFile;
        }
        // The tap points at a local object, so it has to come off before runCli returns.
        setFrameTap(&recorder);
    }
    const int code = runCommand(command, io);
    if (!command.has("capture"))
        return code;
    setFrameTap(nullptr);
    QString reason;
    if (!recorder.save(capture, reason)) {
        printError(io, "cannot write the capture " + capture.toStdString() + ": " + reason.toStdString());
        // A failed command keeps its own code: 1 stays 1 when the save fails too, while 0 becomes
        // 3.
        return code == exitOk ? exitFile : code;
    }
    return code;
}
