#include "cli/cli_app.h"

#include <iostream>

#include "cli/command_line.h"
#include "cli/device_commands.h"
#include "cli/find_commands.h"
#include "cli/offline_commands.h"
#include "cli/plant_commands.h"
#include "cli/program_commands.h"

int runCli(const std::vector<std::string>& args, CliStreams& io)
{
    const ParseResult parsed = parseCommandLine(args);
    if (!parsed.ok) {
        printError(io, parsed.error);
        io.err << usageLine(parsed.args.command) << "\n";
        return exitUsage;
    }
    const ParsedArgs& command = parsed.args;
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
    if (command.command == "scan")
        return runScan(command, io);
    if (command.command == "diagnose")
        return runDiagnose(command, io);
    if (command.command == "plant")
        return runPlant(command, io);
    if (command.command == "journal")
        return runJournal(command, io);
    return runDeviceCommand(command, io);
}
