// The plant from the command line: plant status, verify, backup and write over
// every line of a plant file, and the journal of writes.
#pragma once

#include "cli/cli_common.h"
#include "cli/command_line.h"

int runPlant(const ParsedArgs& args, CliStreams& io);
int runJournal(const ParsedArgs& args, CliStreams& io);
