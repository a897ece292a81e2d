// The command line of ramvel_cli: a table of commands and options, the parser and the help texts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vintaro_version.h"

struct ParsedArgs {
    std::string command;  // empty: the tool itself (--help, --version)
    std::vector<std::string> arguments;
    std::map<std::string, std::string> options;  // long name -> value ("" for a flag)
    bool help = false;
    bool version = false;

    bool has(const std::string& option) const { return options.count(option) != 0; }
    std::string value(const std::string& option, const std::string& fallback = {}) const;
};

struct ParseResult {
    bool ok = false;
    std::string error;  // usage error, when !ok
    ParsedArgs args;
};

// args without the program name.
ParseResult parseCommandLine(const std::vector<std::string>& args);

bool isKnownCommand(const std::string& command);
// Whether the command talks to a terminal.
bool isDeviceCommand(const std::string& command);

std::string toolHelp();                              // ramvel_cli --help
std::string commandHelp(const std::string& command); // ramvel_cli COMMAND --help
std::string usageLine(const std::string& command);   // "Usage: ..." for a usage error ("" -> the tool's)

constexpr const char* cliVersion = VINTARO_VERSION_FILE_VERSION;
