// The in-process simulated terminal behind every port name while simulated ports
// are on (the program's --simulate): the same simulator the tests use, paced as
// the line would be.
#pragma once

#include "link/transport.h"

class SimTerminal;

// Every port name reaches the simulated terminal while this is on. Off by default.
void setSimulatedPorts(bool on);
bool simulatedPorts();

// The process-wide simulated terminal (created on first use). It lives as long
// as the process, across opens and changes of speed.
SimTerminal* simulatedTerminal();
