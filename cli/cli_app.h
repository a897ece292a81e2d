// ramvel_cli as a function: parses the arguments, runs the command, returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_common.h"

// args without the program name. Device commands need a QCoreApplication.
int runCli(const std::vector<std::string>& args, CliStreams& io);
