// The commands that find a terminal: ports (the serial ports the system has), scan
// (which terminal numbers answer at which speeds) and diagnose (why a line fails).
#pragma once

#include <QList>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/command_line.h"
#include "link/port_list.h"

// One port per line: name, device, description, USB ids (tab separated; "-" for none).
std::string portsText(const QList<SystemPort>& ports);
std::string portsJson(const QList<SystemPort>& ports);

// "9600,19200" or "all" -> speeds of the speed table, in the order given.
bool parseBaudList(const std::string& text, std::vector<int>& bauds, std::string& error);

int runPorts(const ParsedArgs& args, CliStreams& io);
int runScan(const ParsedArgs& args, CliStreams& io);
int runDiagnose(const ParsedArgs& args, CliStreams& io);
