// The line ramvel_sim serves, on each system: opens what the command line names,
// prints "ready WHERE" on standard output, and serves the terminals until a stop
// request (Ctrl+C, SIGINT, SIGTERM, requestStop) or a failure of the line.
#pragma once

#include <string>
#include <vector>

#include "sim/line_server.h"
#include "sim/sim_options.h"

struct ServeOutcome {
    bool opened = false;  // the line was opened (and "ready" printed)
    std::string error;    // "" when stopped on request
};

ServeOutcome serveSimulator(const SimCommandLine& cl, const std::vector<SimTerminal*>& terminals,
    const ServeHooks& hooks);

// Ends the serve loop at its next turn; safe from a signal handler.
void requestStop();

// The arguments after the program name in UTF-8 (on Windows taken from the wide
// command line, so that file names in any script arrive intact).
std::vector<std::string> commandLineArguments(int argc, char** argv);
